/*
 * Counts the set bits of the affinity mask the kernel reports.
 */
#include "common/processors.h"

#include <sched.h>

int processors_to_run_on() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return CPU_COUNT(&allowed);
}
