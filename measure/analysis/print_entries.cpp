#include "measure/analysis/print_entries.h"

// The print entries and their output files come with their own change;
// until then no entry writes anything.

void write_headlines(const PrintEntry& entry, const Configuration& config, MessageLog& log, ControlPort& window) {
    (void)entry;
    (void)config;
    (void)log;
    (void)window;
}

int work_up_data(AnalysisContext& context, PrintEntry& entry) {
    (void)context;
    (void)entry;
    return 0;
}

void run_print_entries(AnalysisContext& context, PrintWork& work, const RawBlock& block, int row,
                       double point_number) {
    (void)context;
    (void)work;
    (void)block;
    (void)row;
    (void)point_number;
}

void check_output_sizes(AnalysisContext& context) { (void)context; }

void flush_output_files(AnalysisContext& context, bool sync_to_disk) {
    (void)context;
    (void)sync_to_disk;
}

void close_output_files(AnalysisContext& context) { (void)context; }
