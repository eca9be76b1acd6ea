#pragma once
// The front-end thread's part of Start Stream in this layer, done after the
// device started and before the worker threads exist: the print entries'
// headlines and result labels, and default entries for ticked channels that
// the channel table lacks. The state of the stream is made by the analysis
// thread (stream_state.h).

#include "measure/acquisition/message_log.h"
#include "measure/acquisition/session_events.h"
#include "measure/config/configuration.h"

#include <cstdint>
#include <string>

// Adds entries so that every stream channel has one: gaps get the loader's
// defaults, a stream channel without an entry gets a measured channel
// (TYPE 1, ACTION 1) named after its sensor with the unit "counts".
void add_default_channel_entries(Configuration& config, const int32_t* channels, int n);

// Per print entry: headlines written, result labels set.
// `simulated_unit`: the start line of every headline says "simulated unit".
void prepare_print_entries(const Configuration& config, MessageLog& log, SessionEvents& events,
                           bool simulated_unit = false);

// The result label of a window item: "value of %s [%s]\t" and the like; a
// plain number gives "constant %g\t", a channel outside the table
// "illegal channel index %i\t".
std::string result_label_text(const ValueSpec& item, const Configuration& config);
