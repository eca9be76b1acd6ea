#pragma once
// The start of measure-viewer: its command line, the window, and the
// --screenshot mode that writes a PNG once the recording is indexed.

// Runs the viewer; returns the exit status.
int run_viewer(int argc, char** argv);

extern const char* const viewer_usage_text;
