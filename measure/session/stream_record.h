#pragma once
// The description record of a stream that has just started (see
// common/stream_description.h), from what the start knows: the stream
// channels with their names and units in the configuration, the intervals
// asked and granted, and the wall clock at the unit's start.

#include "common/stream_description.h"
#include "measure/acquisition/drdaq_device.h"
#include "measure/config/configuration.h"
#include "measure/session/stream_request.h"

#include <string>

struct StreamRecordInputs {
    const Configuration& config; // with an entry for every stream channel
    const StreamParameters& stream;
    uint32_t block_asked_us = 0;
    const DrDaqDevice& device; // streaming: its run clock began at the unit's start
    int raw_data_mode = 0;
    std::string raw_data_filename;
    std::string version;
};

StreamDescription stream_record(const StreamRecordInputs& inputs);
