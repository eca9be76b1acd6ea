#pragma once
// The window's answer to a driver that does not load (the vendor's library
// missing, by default): the loader's text in a box, with the offer to go on
// with the simulated unit. Headless runs end with status 1 instead; only a
// user at the window can knowingly take the invented values.

#include "measure/acquisition/driver_loader.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The question of the box: the loader's error and the offer.
std::string simulated_unit_offer_text(const std::string& load_error);

// `loaded` when it holds a driver; otherwise asks (answer_yes or answer_no)
// with simulated_unit_offer_text and, on yes, loads the simulated unit with
// `sim_spec`. Null when the user declined or the simulated unit failed too;
// `error` then says why.
std::shared_ptr<DrDaqDriver> driver_or_simulated_unit(DriverLoadResult loaded, const std::string& sim_spec,
                                                      const std::function<int(std::string_view)>& ask,
                                                      std::string& error);
