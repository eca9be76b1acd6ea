// kolvex: checks raw data files of Measure (jumps, over/underflows, extracts,
// line ranges, frequencies). See kolvex_app.h.

#include "kolvex/console_output.h"
#include "kolvex/kolvex_app.h"

#include <cstdio>
#include <memory>
#include <new>

int main(int argc, char** argv) {
    std::unique_ptr<ConsoleOutput> console;
    try {
        console = std::make_unique<ConsoleOutput>(1, std::size_t{1} << 20);
    } catch (const std::bad_alloc&) {
        std::fputs("Fatal Error: MFC initialization failed\n", stderr);
        return 1;
    }
    return kolvex_main(argc, argv, *console);
}
