#pragma once
// The frequency of a channel from the upward crossings of a smoothed
// average through a cross level. The crossing point is interpolated
// linearly between the row before and this row; the period between two
// crossings gives the frequency. In the adaptive mode the smoothing window
// becomes a quarter of the period once the frequency is above
// frequency_factor.

#include "measure/acquisition/message_log.h"
#include "measure/analysis/stream_state.h"
#include "measure/config/configuration.h"

// One row of `entry` in the stream as `run`, whose `mav` is full and whose
// frequency_mode asks for a frequency. `sample_interval` is the seconds
// between two samples.
void detect_frequency(const ChannelEntry& entry, ChannelRun& run, double point_number, double sample_interval,
                      MessageLog& log);

// The part of detect_frequency after the smoothing average took the value:
// `previous` (below `level`) and `average` (at or above it) make an upward
// crossing at this row. Sets the frequency, adapts the smoothing window,
// logs the crossing and keeps its point. `samples_per_second` is
// 1 / sample_interval, which a caller may keep from row to row.
void note_upward_crossing(const ChannelEntry& entry, ChannelRun& run, double level, double previous, double average,
                          double point_number, double samples_per_second, MessageLog& log);
