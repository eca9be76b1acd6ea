#pragma once
// How a stream opens the files it writes, and what it says when one does
// not open. The same modes and texts serve the check at Start Stream (before
// the first sample) and the analysis thread, which opens the files again at
// its start and after a move aside.

#include "common/file_error.h"
#include "common/text_file.h"

#include <cstddef>
#include <memory>
#include <string>

// The raw data file and the output files: appended to, created when
// missing, others may read but not write. Not text mode: the lines come with
// their "\r\n" already, so a line goes to the file's buffer in one copy,
// without a search for '\n'.
constexpr unsigned stream_file_modes =
    open_mode::read_write | open_mode::create | open_mode::no_truncate | open_mode::share_deny_write;

// The buffers of the stream files' writer threads: the output files of the
// print entries and the raw data file (whose rows are formatted straight into
// buffers of this size).
constexpr std::size_t output_write_behind_bytes = 256 * 1024;
constexpr std::size_t raw_write_behind_bytes = 1 << 20;

// Opens a file the analysis thread streams into: stream_file_modes, at its
// end, with its full buffers written by a thread of the file's own
// (TextFile::write_behind), so that the analysis thread does not wait for
// the system's copy. Only when the process may run on more than one
// processor: on one, the writer thread could only take turns with the
// analysis thread, and each buffer would cost two more thread switches.
// Raises FileError.
std::unique_ptr<TextFile> open_stream_file(const std::string& file_name, std::size_t write_behind_bytes);

// True when the failure is another holder of the file: a second measurement
// (or any program of ours) writing it.
bool held_by_another_writer(const FileError& error);

// The refusal of a file that did not open, with the file's kind ("raw data",
// "output", "debug"), its name and the system's text; for a file held by
// another writer, that another measurement holds it.
std::string file_open_failure_text(const std::string& kind, const std::string& file_name, const FileError& error);
