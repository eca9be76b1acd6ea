#pragma once
// Where a run's records go: the console and the output files of J, E, L and
// F. A file pointer is null when its action is off or its file did not open.

class ConsoleOutput;
class TextFile;

struct CheckOutputs {
    ConsoleOutput* console = nullptr;
    TextFile* jump_file = nullptr;
    TextFile* extract_file = nullptr;
    TextFile* lines_file = nullptr;
    TextFile* frequency_file = nullptr;
};
