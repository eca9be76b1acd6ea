/*
 * Decides which driver the window goes on with: a loaded one is passed through without a question,
 * and the simulated unit is loaded only after a yes.
 */
#include "measure/window/driver_fallback.h"

#include "measure/acquisition/session_events.h"

std::string simulated_unit_offer_text(const std::string& load_error) {
    return load_error +
           "\n\nGo on with the simulated unit? Its values are invented: nothing it records is a measurement.";
}

std::shared_ptr<DrDaqDriver> driver_or_simulated_unit(DriverLoadResult loaded, const std::string& sim_spec,
                                                      const std::function<int(std::string_view)>& ask,
                                                      std::string& error) {
    if (loaded.ok()) {
        return loaded.driver;
    }
    // Any answer but answer_yes declines. `error` is written only on the paths that return null.
    if (ask(simulated_unit_offer_text(loaded.error)) != answer_yes) {
        error = loaded.error;
        return nullptr;
    }
    DriverLoadResult simulated = load_simulated_driver(sim_spec);
    if (!simulated.ok()) {
        error = simulated.error;
        return nullptr;
    }
    return simulated.driver;
}
