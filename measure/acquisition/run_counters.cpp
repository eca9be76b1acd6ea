/*
 * Resets a stream's counters in separate stores, so the reset as a whole is not atomic.
 */
#include "measure/acquisition/run_counters.h"

void RunCounters::clear_counters() {
    for (std::atomic<double>* counter :
         {&blocks_got, &blocks_worked_up, &blocks_with_overflows, &points_got, &points_worked_up, &last_block_time}) {
        counter->store(0.0, std::memory_order_relaxed);
    }
    // Zero would mean that no values were lost.
    values_lost.store(-1, std::memory_order_relaxed);
}
