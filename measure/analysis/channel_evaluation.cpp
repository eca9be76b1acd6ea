#include "measure/analysis/channel_evaluation.h"

// The evaluation of the channel entries comes with its own change; until
// then every entry keeps the value the sample intake gave it.
void evaluate_channels(AnalysisContext& context, int row, double point_number) {
    (void)context;
    (void)row;
    (void)point_number;
}
