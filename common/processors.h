#pragma once
// How many processors the work of a process may spread over: what its
// threads may run on (a taskset or a container's share), not every
// processor the machine has.

// The processors the calling thread (and the threads it starts) may run on:
// its affinity mask; 1 when unknown.
int processors_to_run_on();
