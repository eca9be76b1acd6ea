/*
 * Decides for one channel's moving average which alarm rules fire, and carries out their actions.
 * check_mav_alarms compares the average with each rule, holds back repeats by the time of the
 * rule's last alarm, logs and tells the monitor, then acts through the hooks it was given. What
 * must last from one call to the next, such as the last alarm time, the program's running flag and
 * the two counters, sits in the stream's AlarmRun entries, matched to the rules by index.
 * report_skipped_alarm_programs reads those counters afterwards, so it belongs after the last
 * check of a stream.
 */
#include "measure/analysis/alarm_actions.h"

#include "measure/acquisition/drdaq_device.h"
#include "measure/analysis/beep.h"
#include "measure/analysis/run_program.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

int64_t system_calendar_seconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Both comparisons are strict, so an average equal to the threshold does not trigger, nor does
// NaN. A direction other than 1 or -1 switches the rule off.
bool is_triggered(const MavAlarm& alarm, double average) {
    return (alarm.direction == 1 && average > alarm.threshold) || (alarm.direction == -1 && average < alarm.threshold);
}

namespace alarm_action {
// Bits of MavAlarm::actions, which may be combined: 5 shows a message box and then starts the
// program.
constexpr int start_program = 1;
constexpr int beep = 2;
constexpr int message_box = 4;
} // namespace alarm_action

} // namespace

const AlarmHooks& system_alarm_hooks() {
    // The cast picks the overload of run_program that takes the running flag.
    static const AlarmHooks hooks{system_calendar_seconds, play_beep,
                                  static_cast<unsigned (*)(const std::string&, ProgramRunning&)>(run_program)};
    return hooks;
}

std::string program_start_error_text(unsigned error, const std::string& program) {
    char system_text[256];
    // This strerror_r returns the text's address, which need not be system_text, so only `reason`
    // may be read.
    const char* reason = strerror_r(static_cast<int>(error), system_text, sizeof system_text);
    // "%ul" is the program's own format: the number, then the letter l.
    const int length =
        std::snprintf(nullptr, 0, "Error %ul when starting process '%s': %s", error, program.c_str(), reason);
    // Sized by the measuring call above; the second call's terminator lands on the string's own. A
    // negative length gives an empty text.
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, "Error %ul when starting process '%s': %s", error, program.c_str(),
                  reason);
    return text;
}

namespace {
// "ALARM for channel 3 (flow)": the channel's number and its NAME; without
// one (the default "unknown") an input's name on the unit, else nothing.
std::string alarm_channel_text(int index, const ChannelEntry& entry) {
    std::string name = entry.name == ChannelEntry{}.name ? std::string() : entry.name;
    if (name.empty()) name = sensor_name(index);
    std::string text = "ALARM for channel " + std::to_string(index);
    return name.empty() ? text : text + " (" + name + ")";
}
} // namespace

void check_mav_alarms(AnalysisContext& context, const ChannelEntry& entry, ChannelRun& run, int index, double average,
                      const AlarmHooks& hooks) {
    if (run.alarms.size() != entry.alarms.size()) run.alarms.resize(entry.alarms.size());
    for (std::size_t a = 0; a < entry.alarms.size(); ++a) {
        const MavAlarm& alarm = entry.alarms[a];
        AlarmRun& state = run.alarms[a];
        if (!is_triggered(alarm, average)) continue;
        const int64_t now = hooks.calendar_seconds();
        // Strictly greater: with min_seconds 10 and an alarm at second 100, second 110 is still
        // silent and 111 fires.
        if (!(now - state.last_alarm_time > alarm.min_seconds)) continue;

        char numbers[96];
        std::snprintf(numbers, sizeof numbers, ": MAV = %g, threshold = %g", average, alarm.threshold);
        const std::string text = alarm_channel_text(index, entry) + numbers;
        context.log.log_message(text, log_level::important, log_target::file_and_hand_over);
        // Set before the actions, so the time a message box stays open counts towards the
        // interval.
        state.last_alarm_time = hooks.calendar_seconds();
        if (context.monitor != nullptr) context.monitor->alarm(index, average, text);

        // 500 Hz for a rule above its threshold (direction 1), 300 Hz for one below (-1).
        if (alarm.actions & alarm_action::beep) hooks.beep((alarm.direction + 4) * 100, alarm_beep_ms);
        if (alarm.actions & alarm_action::message_box)
            context.events.message_box(text, program_file_caption, BoxKind::ok);
        if (alarm.actions & alarm_action::start_program) {
            // The flag is empty until a start has filled it in, hence the null test first.
            if (state.program_running && state.program_running->load()) {
                ++state.skipped_starts;
                // Skips nothing else of this rule, as the program start is its last action.
                continue;
            }
            const unsigned error = hooks.start_program(alarm.program, state.program_running);
            // Said once: an alarm that repeats in every row (a negative
            // minimum interval) would say it in every row. The rest is counted.
            if (error != 0 && state.failed_starts++ == 0) {
                context.log.log_message(program_start_error_text(error, alarm.program), log_level::important,
                                        log_target::file_and_hand_over);
            }
        }
    }
}

void report_skipped_alarm_programs(AnalysisContext& context, const StreamState& state) {
    const auto& channels = context.config.channels;
    for (std::size_t c = 0; c < channels.size() && c < state.channels.size(); ++c) {
        const ChannelEntry& entry = channels[c];
        const std::vector<AlarmRun>& alarms = state.channels[c].alarms;
        // The states may not match the rules in number, so both sizes bound the loop.
        for (std::size_t a = 0; a < alarms.size() && a < entry.alarms.size(); ++a) {
            const int skipped = alarms[a].skipped_starts;
            if (skipped > 0) {
                context.log.log_message(alarm_channel_text(static_cast<int>(c), entry) + ": program '" +
                                            entry.alarms[a].program + "' still ran, not started again " +
                                            std::to_string(skipped) + " times",
                                        1, log_target::file_and_list);
            }
            // The first failure was logged when it happened: 4 failures report 3 more, while 1 or
            // none gives 0 or -1 and no line.
            const int failed_again = alarms[a].failed_starts - 1;
            if (failed_again > 0) {
                context.log.log_message(alarm_channel_text(static_cast<int>(c), entry) + ": program '" +
                                            entry.alarms[a].program + "' could not be started " +
                                            std::to_string(failed_again) + " more times",
                                        1, log_target::file_and_list);
            }
        }
    }
}
