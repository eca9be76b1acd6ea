#pragma once
// The frequency of a channel from the upward crossings of a smoothed
// average through a cross level. The crossing point is interpolated
// linearly between the row before and this row; the period between two
// crossings gives the frequency. In the adaptive mode the smoothing window
// becomes a quarter of the period once the frequency is above
// frequency_factor.

#include "measure/acquisition/message_log.h"
#include "measure/config/configuration.h"

// One row of `entry`, whose `mav` is full and whose frequency_mode asks for a
// frequency. `sample_interval` is the seconds between two samples.
void detect_frequency(ChannelEntry& entry, double point_number, double sample_interval, MessageLog& log);
