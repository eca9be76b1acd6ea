/*
 * Decides for each row which print entries are due, writes their lines to the output files and
 * shows their values in the result window. run_print_entries drives this and takes one of two
 * routes: after prepare_print_rows it reads through resolved pointers and ready-made texts,
 * otherwise it looks up every item in every row. The prepared route falls back to the general
 * functions for lines that might not fit and for conditions without a resolved channel. Both
 * routes end in the same bookkeeping, which the interval conditions of later rows measure from.
 * The entries share the buffers in PrintWork, so they must run one after another.
 */
#include "measure/analysis/print_entries.h"

#include "common/cut_line.h"
#include "common/fixed_decimals.h"
#include "common/stopwatch.h"
#include "common/text_file.h"
#include "common/time_stamp.h"
#include "measure/analysis/beep.h"
#include "measure/analysis/channel_evaluation_values.h"
#include "measure/analysis/output_files.h"
#include "measure/analysis/print_entry_items.h"
#include "measure/analysis/print_entry_texts.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Print conditions (CONDITION, field 0).
namespace condition_kind {
constexpr int every_row = 1;
constexpr int rising_mav = 2;
constexpr int run_seconds = 3;
constexpr int mav_full = 4;
constexpr int points = 5;
constexpr int measured_seconds = 6;
} // namespace condition_kind

// Upper limit of window items per entry and row; set_result_fields ignores the items after it.
constexpr std::size_t result_items = 9;
constexpr int first_result_field = 1; // row 0 is the time column
constexpr int last_result_field = result_rows - 1;

// The run clock, read at most once per row and only when a step needs it.
class RowClock {
public:
    explicit RowClock(const RunClock& clock) : clock_(clock) {}
    double seconds() {
        // The first reading is kept for the whole row, so every entry of the row tests and prints
        // the same time.
        if (!read_) {
            seconds_ = clock_.elapsed(unit_seconds);
            read_ = true;
        }
        return seconds_;
    }

private:
    const RunClock& clock_;
    bool read_ = false;
    double seconds_ = 0.0;
};

// Cuts the condition value to a channel number, 2.9 to 2. Converting a double outside the int32_t
// range is undefined, so the range is tested first; the negated form also catches NaN. Such values
// give INT32_MIN.
int32_t condition_channel(const PrintEntry& entry) {
    const double v = entry.condition_value;
    if (!(v > -2147483648.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// True the first time in this stream that entry `index` reports its condition channel.
bool first_report(PrintWork& work, std::size_t index) {
    // Grows when an index is first asked for, so work needs no knowledge of the number of entries
    // beforehand.
    if (work.condition_reported.size() <= index) work.condition_reported.resize(index + 1, 0);
    if (work.condition_reported[index]) return false;
    work.condition_reported[index] = 1;
    return true;
}

// Tests an entry's condition with a fresh channel lookup. Conditions 2 and 4 read the state of a
// channel, while 3, 5 and 6 measure the distance from the entry's last print kept in run. An
// unknown condition number never prints.
bool condition_met(AnalysisContext& context, StreamState& state, PrintWork& work, const PrintEntry& entry,
                   const PrintRun& run, std::size_t index, double point_number, RowClock& clock) {
    const std::vector<ChannelEntry>& entries = context.config.channels;
    const std::vector<ChannelRun>& channels = state.channels;
    const double v = entry.condition_value;
    switch (entry.condition) {
    case condition_kind::every_row:
        return true;
    case condition_kind::rising_mav: {
        const int32_t n = condition_channel(entry);
        // The table test must come first, as it guards the index into entries. A channel with type
        // 0 or below is refused as well.
        if (!in_channel_table(entries, n) || entries[static_cast<std::size_t>(n)].type <= 0) {
            // The measurement stops; the message goes out once, not for every
            // row that the thread still works up.
            if (first_report(work, index)) {
                char text[96];
                std::snprintf(text, sizeof text,
                              "MEASUREMENT STOPPED: Illegal channel number %i for output condition 2", n);
                context.log.log_message(text, log_level::important, log_target::file_and_hand_over);
            }
            // Rows still in work come through here again after the stop, so a run already stopped
            // is left alone.
            if (context.run_state.get_run_state() != run_stopped) context.run_state.stop_by_program();
            return false;
        }
        const ChannelRun& channel = channels[static_cast<std::size_t>(n)];
        // Met only in the row where the average crosses zero upwards: from -0.2 to 0.0 prints,
        // from 0.0 to 0.3 does not.
        return channel.previous_average < 0.0f && channel.mav.average() >= 0.0;
    }
    case condition_kind::run_seconds:
        // The interval counts from the last actual print and not from a fixed grid: with v = 10, a
        // line at 10.3 s makes the next one due at 20.3 s.
        return clock.seconds() - run.last_print_time >= v;
    case condition_kind::mav_full: {
        const int32_t n = condition_channel(entry);
        if (!in_channel_table(channels, n)) {
            if (first_report(work, index)) {
                context.log.log_message("Illegal channel number " + std::to_string(n) +
                                            " for output condition 4 of print entry " + entry.name +
                                            ": the condition is never met",
                                        log_level::important, log_target::file_and_hand_over);
            }
            return false;
        }
        // Unlike condition 2, this needs only a number inside the table; the channel's type is not
        // asked.
        return channels[static_cast<std::size_t>(n)].mav.is_full();
    }
    case condition_kind::points:
        // With v = 100 and the last print at point 250, the condition holds from point 350 on.
        return run.last_print_point + v <= point_number;
    case condition_kind::measured_seconds:
        // Time is derived from the points and not from the run clock: at a sample interval of 0.5
        // s, v = 2 is reached 4 points after the last print.
        return (point_number - run.last_print_point) * context.device.sample_interval >= v;
    default:
        return false;
    }
}

// Builds the entry's line in the line buffer and writes it with one write.
// A line longer than the buffer goes to the file in parts, so it arrives
// whole; an item that alone is longer than the buffer is formatted apart.
void write_output_line(AnalysisContext& context, StreamState& state, PrintWork& work, const PrintEntry& entry,
                       PrintRun& run, double point_number, RowClock& clock) {
    const std::vector<ChannelRun>& channels = state.channels;
    char* const begin = work.line_buffer.get();
    char* const end = begin + print_line_room;
    char* p = begin;
    bool failed = false;
    // Once a part has failed, the rest of the line is skipped, so the file does not get a tail
    // whose middle is absent. The length test spares an empty write when the buffer holds nothing
    // yet.
    auto write_part = [&](const char* from, std::size_t length) {
        if (!failed && length > 0) failed = !write_to_output_file(context, entry, run, from, length);
    };

    if (entry.print_time != 0) {
        // The clock is read only for the time format that prints it; the other formats get 0.0.
        const double run_seconds = entry.print_time == print_time_kind::run_clock_seconds ? clock.seconds() : 0.0;
        p += work.time_column.write(p, entry.print_time, run_seconds, point_number, context.device.sample_interval);
    }
    for (const ValueSpec& item : entry.values_to_file) {
        const int decimals = item_decimals(item);
        const std::size_t room = item_text_room(decimals);
        // Tested before each item with its largest possible size, so the line end after the loop
        // has its two bytes without another test.
        if (static_cast<std::size_t>(end - p) < room + 2) { // + 2 for the final "\r\n"
            write_part(begin, static_cast<std::size_t>(p - begin));
            p = begin;
            // The item would not fit even the buffer just emptied. It goes out from long_item,
            // after the part already written, which keeps the items in order.
            if (room + 2 > print_line_room) {
                // Only ever enlarged, so later rows reuse the memory.
                if (work.long_item.size() < room) work.long_item.resize(room);
                write_part(work.long_item.data(), write_item_text(work.long_item.data(), item, decimals, channels));
                continue;
            }
        }
        p += write_item_text(p, item, decimals, channels);
    }
    *p++ = '\r'; // the file is not in text mode: the line brings its own "\r\n"
    *p++ = '\n';
    work.time_usage.checkpoint(usage_action::print_line);

    write_part(begin, static_cast<std::size_t>(p - begin));
    work.time_usage.checkpoint(usage_action::print_write);
}

// condition_met with the condition channel looked up at the start.
bool prepared_condition_met(AnalysisContext& context, StreamState& state, PrintWork& work,
                            const PreparedEntry& prepared, std::size_t index, double point_number, RowClock& clock) {
    const PrintEntry& entry = *prepared.entry;
    if (entry.condition == condition_kind::every_row) return true;
    const ChannelRun* channel = prepared.condition_channel;
    // The pointer is set only for conditions 2 and 4 with a usable channel, so these tests need no
    // range check and must agree with those in condition_met.
    if (channel != nullptr) {
        if (entry.condition == condition_kind::rising_mav)
            return channel->previous_average < 0.0f && channel->mav.average() >= 0.0;
        if (entry.condition == condition_kind::mav_full) return channel->mav.is_full();
    }
    // Conditions 3, 5 and 6 have no channel to resolve. Conditions 2 and 4 arrive here only with
    // an unusable channel, which condition_met reports once and, for condition 2, answers by
    // stopping the run.
    return condition_met(context, state, work, entry, *prepared.run, index, point_number, clock);
}

// write_output_line for a line that fits the buffer whatever its numbers.
void write_prepared_line(AnalysisContext& context, StreamState& state, PrintWork& work, const PreparedEntry& prepared,
                         double point_number, RowClock& clock) {
    const PrintEntry& entry = *prepared.entry;
    PrintRun& run = *prepared.run;
    // The appends below do not check for space, so an entry whose longest line could exceed the
    // line buffer takes the checking route instead.
    if (!prepared.line_fits) {
        write_output_line(context, state, work, entry, run, point_number, clock);
        return;
    }
    // The line is built straight in the file's buffer when it has the room;
    // otherwise in the line buffer, and written from there.
    char* const room = run.output_file ? run.output_file->write_room(prepared.line_room) : nullptr;
    // Either target offers line_room bytes: write_room was asked for that many, and line_fits
    // vouches for the line buffer.
    char* const begin = room != nullptr ? room : work.line_buffer.get();
    char* p = begin;
    if (entry.print_time != 0) {
        const double run_seconds = entry.print_time == print_time_kind::run_clock_seconds ? clock.seconds() : 0.0;
        p += work.time_column.write(p, entry.print_time, run_seconds, point_number, context.device.sample_interval);
    }
    for (const PreparedItem& item : prepared.items) {
        double value = 0.0;
        switch (item.source) {
        case PreparedItem::Source::value:
        case PreparedItem::Source::frequency:
            // The pointer leads to the channel's live field, so it yields the number of the
            // current row although it was resolved at the start of the stream.
            value = *static_cast<const float*>(item.from);
            break;
        case PreparedItem::Source::mav:
            // The type behind the untyped pointer is known only from source, so this cast must
            // match what prepare_print_rows stored for that source.
            value = static_cast<const MovingAverage*>(item.from)->average();
            break;
        case PreparedItem::Source::text:
            // The stored text already ends in its tab, so the number step after the switch is
            // skipped.
            std::memcpy(p, item.text.data(), item.text.size());
            p += item.text.size();
            continue;
        }
        p = put_number_and_tab(p, value, item.decimals);
    }
    *p++ = '\r';
    *p++ = '\n';
    work.time_usage.checkpoint(usage_action::print_line);

    const auto length = static_cast<std::size_t>(p - begin);
    // A line built in the file's buffer is already in place and only its true length, often less
    // than line_room, has to be committed. A line from the line buffer still has to be handed
    // over.
    if (room != nullptr) {
        commit_to_output_file(context, entry, run, length); // a failure is reported there
    } else {
        write_to_output_file(context, entry, run, begin, length); // a failure is reported there
    }
    work.time_usage.checkpoint(usage_action::print_write);
}

// Shows the row's time and the entry's items. result_field is shared by the entries of a row: if
// the first one fills fields 1 to 3, the next continues at 4. At the last field it stops
// advancing, so surplus values replace each other there and never index past the table.
void set_result_fields(AnalysisContext& context, const StreamState& state, const PrintEntry& entry, int& result_field,
                       RowClock& clock) {
    char time_text[48];
    std::snprintf(time_text, sizeof time_text, "%.06f\t", clock.seconds());
    context.events.result_value(0, time_text);
    const std::size_t count = std::min(entry.values_to_dlg.size(), result_items);
    for (std::size_t i = 0; i < count; ++i) {
        context.events.result_value(result_field, item_window_text(entry.values_to_dlg[i], state.channels));
        if (result_field < last_result_field) ++result_field;
    }
}

// The values of the line just written, for the monitor: NaN for an item without a number.
void tell_monitor_line(const StreamState& state, PrintWork& work, const PrintEntry& entry, std::size_t index,
                       double point_number, RowClock& clock) {
    // Clearing keeps the vector's memory for the next line.
    work.line_values.clear();
    for (const ValueSpec& item : entry.values_to_file) {
        double value = 0.0;
        const ValueLookup found = look_up_value(state.channels, item, value);
        // NaN fills the place of an item without a number, so position i in line_values stays item
        // i of the entry.
        work.line_values.push_back(found == ValueLookup::found || found == ValueLookup::plain_number
                                       ? value
                                       : std::numeric_limits<double>::quiet_NaN());
    }
    work.line_monitor->output_line(index, work.line_values, point_number, clock.seconds());
}

// Numbers outside the channel table are passed over without a message.
void clear_moving_averages(std::vector<ChannelRun>& channels, const std::vector<int>& numbers) {
    for (int n : numbers) {
        if (in_channel_table(channels, n)) channels[static_cast<std::size_t>(n)].mav.set_size(0);
    }
}

} // namespace

// Writes the start line and the heading line as one text in a single call. A failure goes to the
// log, a beep and a message box, but the caller gets no result and carries on.
void write_headlines(const PrintEntry& entry, const Configuration& config, MessageLog& log, SessionEvents& events,
                     bool simulated_unit) {
    // The heading takes the duration of one count, 1e-7 s at 10000000 counts per second. A
    // frequency of zero gives 0.0 instead of a division by zero.
    const double frequency = Stopwatch::counter_frequency();
    const std::string text = start_line_text(entry, build_stamp_text(true, 1, true, true), simulated_unit) +
                             heading_line_text(entry, config.channels, frequency > 0.0 ? 1.0 / frequency : 0.0);
    std::string error_text;
    end_cut_line(entry.filename); // a run killed inside a line: the headline starts a new one
    if (write_text_file(entry.filename, text, error_text, true, 0, 1000)) return;
    log.log_message(error_text, log_level::important, log_target::file_and_list);
    information_beep();
    events.message_box(error_text, "Write headlines to output file", BoxKind::ok);
}

void prepare_print_rows(AnalysisContext& context, StreamState& state, PrintWork& work) {
    const std::vector<ChannelEntry>& entries = context.config.channels;
    std::vector<ChannelRun>& channels = state.channels;
    const std::vector<PrintEntry>& prints = context.config.prints;
    assert(channels.size() == entries.size() && state.prints.size() == prints.size());
    // Drops the entries of an earlier call, so preparing again replaces the pointers instead of
    // adding to them.
    work.prepared.clear();
    for (std::size_t index = 0; index < prints.size(); ++index) {
        const PrintEntry& entry = prints[index];
        PreparedEntry prepared;
        // The configuration's entry is held by address as well, so config.prints must not be
        // resized or replaced while the prepared entries are in use.
        prepared.entry = &entry;
        prepared.run = &state.prints[index];
        const int32_t n = condition_channel(entry);
        if (in_channel_table(entries, n)) {
            // The same rules as in condition_met: condition 2 also needs a type above 0, condition
            // 4 only a number in the table. Otherwise the pointer stays null, which leads the row
            // to the reporting route.
            if ((entry.condition == condition_kind::rising_mav && entries[static_cast<std::size_t>(n)].type > 0) ||
                entry.condition == condition_kind::mav_full)
                prepared.condition_channel = &channels[static_cast<std::size_t>(n)];
        }
        // Adds up the longest line possible: the time column, the line end, the full room of each
        // changing number and the exact length of each fixed text.
        std::size_t line_room = TimeColumnWriter::room + 2; // + 2 for the final "\r\n"
        for (const ValueSpec& spec : entry.values_to_file) {
            PreparedItem item;
            item.decimals = item_decimals(spec);
            double ignored = 0.0;
            // Only the kind of result counts here, the number itself is read anew in each row. A
            // plain number is not a channel value and so becomes fixed text.
            if (look_up_value(channels, spec, ignored) == ValueLookup::found) {
                ChannelRun& channel = channels[static_cast<std::size_t>(channel_number_of(spec.number))];
                // The value bit is asked before the average bit, and an item with neither takes
                // the frequency.
                if (spec.vt_type & vt_value_bit) {
                    item.source = PreparedItem::Source::value;
                    item.from = &channel.value;
                } else if (spec.vt_type & vt_mav_bit) {
                    item.source = PreparedItem::Source::mav;
                    item.from = &channel.mav;
                } else {
                    item.source = PreparedItem::Source::frequency;
                    item.from = &channel.frequency;
                }
                line_room += item_text_room(item.decimals);
            } else {
                // Its text never changes: made once here.
                std::vector<char> text(item_text_room(item.decimals));
                // The scratch buffer has room for the longest text, but only the length actually
                // written is kept.
                item.text.assign(text.data(), write_item_text(text.data(), spec, item.decimals, channels));
                line_room += item.text.size();
            }
            prepared.items.push_back(std::move(item));
        }
        // Settled once for all rows by the longest case, so an entry above the limit uses
        // write_output_line even for rows whose line would be short.
        prepared.line_fits = line_room <= print_line_room;
        prepared.line_room = line_room;
        work.prepared.push_back(std::move(prepared));
    }
    // Switches run_print_entries to the prepared route, which expects one prepared element per
    // print entry.
    work.rows_prepared = true;
}

// Runs the entries in the order of the configuration. For each one due, the line, the monitor, the
// window and the bookkeeping follow in that order, because the last step changes averages that the
// earlier ones read.
void run_print_entries(AnalysisContext& context, StreamState& state, PrintWork& work, const RawBlock& block, int row,
                       double point_number) {
    const std::vector<PrintEntry>& prints = context.config.prints;
    RowClock clock(context.device.run_clock);
    int result_field = first_result_field;
    const bool prepared = work.rows_prepared;
    assert(!prepared || work.prepared.size() == prints.size());
    assert(state.prints.size() == prints.size());
    for (std::size_t index = 0; index < prints.size(); ++index) {
        const PrintEntry& entry = prints[index];
        PrintRun& run = state.prints[index];
        const bool met =
            prepared ? prepared_condition_met(context, state, work, work.prepared[index], index, point_number, clock)
                     : condition_met(context, state, work, entry, run, index, point_number, clock);
        work.time_usage.checkpoint(usage_action::print_condition);
        // An entry that is not due keeps its last print time and point, so its interval goes on
        // growing.
        if (!met) continue;

        if (!entry.values_to_file.empty()) {
            if (prepared) {
                write_prepared_line(context, state, work, work.prepared[index], point_number, clock);
            } else {
                write_output_line(context, state, work, entry, run, point_number, clock);
            }
            // Looks the values up again from the channels, so it must run before the averages are
            // cleared for the monitor to get the numbers of the line.
            if (work.line_monitor != nullptr) tell_monitor_line(state, work, entry, index, point_number, clock);
        }

        // An entry that prints every row updates the window only in the block's last row: with 500
        // rows, at row 499. Entries with another condition show each row that meets it.
        if (!entry.values_to_dlg.empty() &&
            (entry.condition != condition_kind::every_row || row == block.count() - 1)) {
            set_result_fields(context, state, entry, result_field, clock);
            work.time_usage.checkpoint(usage_action::print_window);
        }

        // Only condition 3 reads last_print_time; other entries spare the
        // clock reading in every row.
        if (entry.condition == condition_kind::run_seconds) run.last_print_time = clock.seconds();
        // Set whenever the condition was met, whatever became of the write; conditions 5 and 6
        // count from here.
        run.last_print_point = point_number;
        // Takes effect at once, so later entries of the same row already see the change.
        // Reordering the entries can therefore change what they print.
        clear_moving_averages(state.channels, entry.clear_mavs);
        work.time_usage.checkpoint(usage_action::print_bookkeeping);
    }
}
