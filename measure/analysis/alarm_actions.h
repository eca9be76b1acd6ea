#pragma once
// The MAV alarms of a channel entry: a rule whose moving average is beyond
// its threshold logs the alarm and then beeps, shows a message box (the
// analysis thread waits for the answer) and starts its program, in that
// order, at most once per min_seconds + 1 seconds. A program that the rule
// started and that still runs is not started again (a negative min_seconds
// would start one per row); the starts left out are counted and reported
// when the stream ends.
//
// The clock, the beep and the program start come in through AlarmHooks, so
// tests can set the time and see the actions without waiting or sounding.

#include "measure/analysis/analysis_context.h"
#include "measure/analysis/run_program.h"
#include "measure/analysis/stream_state.h"
#include "measure/config/configuration.h"

#include <cstdint>
#include <string>

struct AlarmHooks {
    int64_t (*calendar_seconds)(); // seconds since 1970
    void (*beep)(int frequency_hz, int duration_ms);
    // 0 or an error number; `running` gets the started program's flag.
    unsigned (*start_program)(const std::string& command_line, ProgramRunning& running);
};

// The real clock, beep and run_program.
const AlarmHooks& system_alarm_hooks();

constexpr int alarm_beep_ms = 133;

// The alarm rules of `entry` (channel number `index`, in the stream as
// `run`) for the full moving average `average`.
void check_mav_alarms(AnalysisContext& context, const ChannelEntry& entry, ChannelRun& run, int index, double average,
                      const AlarmHooks& hooks);

// At the end of a stream: one line per rule whose program was not started
// again because it still ran, and one per rule whose program failed to
// start again after the failure that was logged, with the counts.
void report_skipped_alarm_programs(AnalysisContext& context, const StreamState& state);

// "Error %ul when starting process '%s': %s", as the alarm logs it.
std::string program_start_error_text(unsigned error, const std::string& program);
