#pragma once
// The files a stream will write (raw data file and its description, debug
// file, output files), opened once at Start Stream before the first sample,
// so that a missing folder, a missing right or a second measurement on the
// same files refuses the start with the file's name instead of losing the
// data later.

#include "measure/config/configuration.h"
#include "measure/session/stream_request.h"

#include <string>
#include <vector>

struct StreamFile {
    std::string kind; // "raw data", "description", "debug", "output"
    std::string name;
    unsigned modes; // open_mode bits, as the stream opens it
};

// The files the stream of `request` writes with `config`: the raw data file
// when raw data are written, the debug file when its level lets lines
// through, and the file of every print entry with values for a file.
std::vector<StreamFile> files_of_stream(const StreamRequest& request, const Configuration& config);

// Opens every file with its modes (creating it when missing) and closes it
// again. "" when all opened; else the refusal for the first that did not,
// for a raw data or output file that exists but is no regular file (a FIFO,
// a device), or for a file that two of them name (only one writer can hold
// it). The names of the files it created are added to `created`; after a
// refusal it has removed them again itself.
std::string check_stream_files(const std::vector<StreamFile>& files, std::vector<std::string>& created);

// Removes each of `created` that is still empty: what a refused start made
// and nothing wrote to since (a debug file that got the refusal stays).
void remove_unused_files(std::vector<std::string>& created);
