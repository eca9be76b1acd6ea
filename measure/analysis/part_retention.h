#pragma once
// The finished parts of one file and the budget that keeps them: the parts
// of 'd/out.txt' are the files of 'd' named 'out_YYYYMMDD_HHMMSS.txt', with
// a counter '_NN' after the stamp when two moves fell in one second, and
// '.zst' behind when compressed. Nothing else is ever taken for one: not
// the live file, not a part of 'out2.txt' or 'out_x.txt', not an unfinished
// compression ('.zst.tmp').

#include "measure/config/part_settings.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct FilePart {
    std::string path;
    uint64_t bytes = 0;
    std::time_t stamp = 0; // the local time in its name: when it was moved aside
    int counter = 0;
    bool compressed = false;
};

// The parts of `file_name`, oldest first (by stamp, then counter; a plain
// part before its compressed twin).
std::vector<FilePart> list_file_parts(const std::string& file_name);

// The parts to delete, oldest first: those older than keep_days at `now`,
// then the oldest of the rest until their bytes are within keep_bytes.
// Never one named in `live_files`.
std::vector<FilePart> parts_beyond_budget(const std::vector<FilePart>& parts, const PartKeeping& keeping,
                                          std::time_t now, const std::vector<std::string>& live_files);

// The unfinished compressions of `file_name`'s parts ('.zst.tmp') that a
// killed run left.
std::vector<std::string> unfinished_compressions(const std::string& file_name);
