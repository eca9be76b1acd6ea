#include "kolvex/line_checker.h"

#include "common/contract.h"

#include "common/text_file.h"
#include "kolvex/column_reader.h"
#include "kolvex/console_output.h"
#include "kolvex/lenient_number.h"
#include "kolvex/report_text.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace {

void write_line(TextFile* file, std::string_view line) {
    if (file == nullptr) return;
    file->write(line);
    file->write("\n", 1);
}

void print_line(ConsoleOutput* console, std::string_view line) {
    if (console == nullptr) return;
    console->write(line);
    console->put('\n');
}

} // namespace

double jump_reject_bound(double threshold) {
    // The truncated magnitude m is an integer, so m > threshold exactly when
    // m >= floor(threshold) + 1, and that holds exactly when |d| >= that bound.
    if (std::isnan(threshold) || threshold >= 2147483647.0) return HUGE_VAL; // m never exceeds it
    if (threshold < 0.0) return -HUGE_VAL;                                   // every m exceeds it
    return std::floor(threshold) + 1.0;
}

__extension__ typedef __int128 wide_int;

bool is_on_step(int64_t number, int64_t headlines, int64_t step) {
    assert(step != 0);
    int64_t k = 0;
    if (!__builtin_sub_overflow(number, headlines, &k) && !__builtin_sub_overflow(k, int64_t{1}, &k)) {
        return step == -1 || k % step == 0;
    }
    wide_int wide = static_cast<wide_int>(number) - headlines - 1;
    return wide % step == 0;
}

LineChecker::LineChecker(const CheckSettings& settings, const CheckOutputs& outputs)
    : settings_(settings),
      outputs_(outputs),
      actions_(decode_actions(settings.actions)),
      examines_columns_(actions_.examines_columns()),
      searches_(actions_.searches()),
      copies_range_(outputs.lines_file != nullptr || actions_.lines_to_screen),
      frequency_column_(actions_.checks_frequency() ? settings.frequency_channel : -1),
      frequency_(settings, actions_.frequency_to_screen) {
    MEASURE_CHECK(settings.threshold_count >= 0 && settings.threshold_count <= max_columns,
                  "at most one threshold per column");
    for (int i = 0; i < settings.threshold_count; ++i)
        reject_below_[i] = jump_reject_bound(settings.jump_thresholds[i]);
}

bool LineChecker::check_next_line(std::string_view line) {
    assert(line.data() != nullptr && !lenient_detail::is_digit(line.data()[line.size()]));
    const int64_t number = ++counters_.lines;
    if (number <= settings_.headlines) copy_headline(line);
    if (!begins_data_line(line)) {
        report_first_character(number, line);
        return true;
    }
    if (number < settings_.min_line) return true;
    if (examines_columns_) examine_columns(line, number);
    if (searches_) extract(line, number);
    if (copies_range_) copy_range_line(line, number);
    return number < settings_.max_line;
}

void LineChecker::copy_headline(std::string_view line) {
    write_line(outputs_.lines_file, line);
    if (actions_.lines_to_screen) print_line(outputs_.console, line);
}

void LineChecker::report_first_character(int64_t number, std::string_view line) {
    if (outputs_.console == nullptr) return;
    using namespace report_text;
    int code = line.empty() ? 0 : static_cast<signed char>(line[0]);
    char head[128];
    char* p = put_text(head, "The first character of line ");
    p = put_integer(p, number);
    p = put_text(p, " has code ");
    p = put_integer(p, code);
    p = put_text(p, " (not alphanumeric). The line is: ");
    outputs_.console->write(head, static_cast<std::size_t>(p - head));
    print_line(outputs_.console, line);
}

// Columns are the non-empty tab-separated fields, read in place in one walk
// along the line; a missing column reads as 0.
void LineChecker::examine_columns(std::string_view line, int64_t number) {
    LineSpan span{line.data(), line.data() + line.size(), line.data() + line.size()};
    examine_columns_from(0, line.data(), span, number);
}

// Columns `column` on, the first of them at or after `p`; the line's end is known.
void LineChecker::examine_columns_from(int column, const char* p, LineSpan& line, int64_t number) {
    const char* const end = line.end;
    const int count = settings_.threshold_count;
    for (int i = column; i < count; ++i) {
        while (p < end && *p == '\t')
            ++p;
        double v = 0.0;
        if (p < end) {
            FieldNumber field = read_column(p, end);
            v = field.value;
            p = field.stop;
        }
        check_column(i, v, std::fabs(v) == 32767.0, number, line);
    }
}

// Over/underflow count (`at_limit`: |v| is 32767), jump test and frequency
// step of column i. Most values
// are far from a jump: |d| below the column's reject bound settles that
// without the exact test, which runs for the rest.
inline void LineChecker::check_column(int i, double v, bool at_limit, int64_t number, LineSpan& line) {
    if (at_limit) {
        if (v > 0)
            ++counters_.overflows[i];
        else
            ++counters_.underflows[i];
    }
    if (number > 1) {
        double difference = v - previous_values_[i];
        if (!(std::fabs(difference) < reject_below_[i]) &&
            truncated_magnitude(difference) > settings_.jump_thresholds[i]) {
            report_jump(number, i, difference, v, line.text());
        }
    }
    if (i == frequency_column_) frequency_.step(v, number, counters_, outputs_);
    previous_values_[i] = v;
}

// The columns of a line whose end is not known yet. A line of up to 63 bytes
// (a row of Measure) is split by looking at 32 bytes at a time, at most twice:
// its line feed, tabs and minus signs as bit masks, so the columns are found
// without walking from one to the next; when it holds nothing but plain
// integers, each column is read with one 8-byte load. Other lines go the
// general walk once the line's end is known. The line's end is known afterwards.
inline void LineChecker::examine_fused(LineSpan& line, int64_t number) {
    const char* const begin = line.begin;
    const int count = settings_.threshold_count;
    Separators s = separators_of_32(begin);
    uint64_t tabs = s.tabs;
    uint64_t feeds = s.feeds;
    uint64_t minus = s.minus;
    uint64_t others = s.others;
    if (feeds == 0) {
        s = separators_of_32(begin + 32);
        tabs |= uint64_t{s.tabs} << 32;
        feeds = uint64_t{s.feeds} << 32;
        minus |= uint64_t{s.minus} << 32;
        others |= uint64_t{s.others} << 32;
        if (feeds == 0) {
            line.find_end(begin + 64);
            examine_columns_from(0, begin, line, number);
            return;
        }
    }
    line.set_feed(begin + __builtin_ctzll(feeds));
    const uint64_t in_line = (uint64_t{1} << (line.end - begin)) - 1; // the bytes of the line's text
    tabs &= in_line;
    const uint64_t field_starts = (tabs << 1) | 1;
    // Anything but digits, tabs and leading minus signs, or an empty field
    // (which does not count as a column): the general walk.
    if (((others | (minus & ~field_starts)) & in_line) != 0 || (tabs & field_starts) != 0) {
        examine_columns_from(0, begin, line, number);
        return;
    }
    const char* field = begin;
    for (int i = 0; i < count; ++i) {
        if (tabs == 0) {
            examine_columns_from(i, field, line, number); // the rest has no tab-ended field
            return;
        }
        const char* tab = begin + __builtin_ctzll(tabs);
        tabs &= tabs - 1;
        const ColumnValue column = plain_column_value(field, tab, line.end);
        field = tab + 1;
        check_column(i, column.value, column.at_limit, number, line);
    }
}

LineChecker::Stop LineChecker::check_whole_lines(const char*& first, const char* last) {
    assert(reads_columns_only());
    assert(first < last && last[-1] == '\n');
    const char* p = first;
    const int64_t min_line = settings_.min_line;
    const int64_t max_line = settings_.max_line;
    const bool examines = examines_columns_;
    int64_t number = counters_.lines;
    const int64_t progress_line = (number / progress_every + 1) * progress_every;
    while (p < last) {
        counters_.lines = ++number;
        LineSpan line{p, nullptr, last};
        const bool data_line = p[0] != '\n' && begins_data_line(std::string_view(p, 2));
        if (!data_line) {
            report_first_character(number, line.text());
        } else if (number >= min_line && examines) {
            examine_fused(line, number);
        } else {
            line.find_end(p);
        }
        p = line.next;
        if (data_line && number >= min_line && number >= max_line) {
            first = p;
            return Stop::reading_ends;
        }
        if (number == progress_line) {
            first = p;
            return Stop::progress_due;
        }
    }
    first = p;
    return Stop::lines_done;
}

void LineChecker::report_jump(int64_t number, int column, double difference, double value, std::string_view line) {
    ++counters_.jumps;
    bool to_screen = actions_.jumps_to_screen && outputs_.console != nullptr;
    if (!to_screen && outputs_.jump_file == nullptr) return;
    using namespace report_text;
    char head[160];
    char* p = put_text(head, "line\t");
    p = put_integer(p, number);
    p = put_text(p, "\tchannel\t");
    p = put_integer(p, column);
    p = put_text(p, "\tjumps by\t");
    p = put_general(p, difference);
    p = put_text(p,
                 truncated_magnitude(value) == 32767 ? "\tover/underflow\tcomplete line:\t" : "\t\tcomplete line:\t");
    report_.assign(head, static_cast<std::size_t>(p - head));
    report_.append(line);
    report_ += '\n';
    if (to_screen) outputs_.console->write(report_);
    if (outputs_.jump_file != nullptr) outputs_.jump_file->write(report_);
}

void LineChecker::extract(std::string_view line, int64_t number) {
    const std::string& wanted = settings_.extract_string;
    bool found = wanted.empty() || (line.size() >= wanted.size() &&
                                    ::memmem(line.data(), line.size(), wanted.data(), wanted.size()) != nullptr);
    if (!found) return;
    ++counters_.extracted;
    if (outputs_.extract_file != nullptr) {
        char tail[report_text::integer_room + 2];
        char* p = report_text::put_text(tail, "\t");
        p = report_text::put_integer(p, number);
        *p++ = '\n';
        report_.assign(line);
        report_.append(tail, static_cast<std::size_t>(p - tail));
        outputs_.extract_file->write(report_);
    }
    if (actions_.extract_to_screen) print_line(outputs_.console, line);
}

void LineChecker::copy_range_line(std::string_view line, int64_t number) {
    if (settings_.step == 0) throw StepIsZero();
    if (!is_on_step(number, settings_.headlines, settings_.step)) return;
    write_line(outputs_.lines_file, line);
    if (actions_.lines_to_screen) print_line(outputs_.console, line);
}
