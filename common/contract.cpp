/*
 * Prints the broken contract, flushes because abort need not, then ends without running
 * destructors.
 */
#include "common/contract.h"

#include <cstdio>
#include <cstdlib>

void contract_failed(const char* file, int line, const char* condition, const char* message) noexcept {
    std::fprintf(stderr, "%s:%d: contract broken: %s (%s)\n", file, line, condition, message);
    std::fflush(stderr);
    std::abort();
}
