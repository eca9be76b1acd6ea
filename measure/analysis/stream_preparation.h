#pragma once
// The front-end thread's part of Start Stream in this layer, done after the
// device started and before the worker threads exist: the print entries'
// headlines and result labels, default entries for ticked channels that
// the channel table lacks, and the moving averages of the stream's state
// (stream_state.h), which the analysis thread then takes over.

#include "measure/acquisition/message_log.h"
#include "measure/acquisition/session_events.h"
#include "measure/analysis/stream_state.h"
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

// Makes the moving averages of every evaluated channel entry in the stream
// as `state` (MAV, and the frequency's smoothing window) before the device
// starts, so that no value of the stream finds no memory for its average.
// "" when all were had; else the refusal: a window above max_mav_size, or
// one there is no memory for.
std::string reserve_channel_averages(const Configuration& config, StreamState& state);
