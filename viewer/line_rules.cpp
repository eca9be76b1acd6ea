/*
 * Turns the text of one line into numbers or a yes-or-no answer and keeps no state between calls.
 * The two column readers share one walk along the tabs and differ in how a single field is read.
 * Block lines are parsed from their end backwards, because the samples of a row may stand in front
 * of them.
 */
#include "viewer/line_rules.h"

#include "common/block_line.h"
#include "kolvex/column_reader.h"
#include "kolvex/lenient_number.h"
#include "kolvex/line_checker.h"

namespace viewer {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool begins_with_number(std::string_view line) {
    if (line.empty()) return false;
    if (is_digit(line[0])) return true;
    return line[0] == '-' && line.size() > 1 && is_digit(line[1]);
}

bool is_examined_line(std::string_view line) {
    return begins_data_line(line);
}

namespace {

// The checker's walk along a line: tabs in a row count as one, a missing
// column reads as 0. `read` gives a column's value and where the next may begin.
template <typename ReadColumn>
void walk_columns(std::string_view line, int count, double* values, ReadColumn read) {
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int i = 0; i < count; ++i) {
        while (p < end && *p == '\t')
            ++p;
        double v = 0.0;
        // Once the text is used up the remaining columns get 0, so the whole array is written;
        // fields past count are not looked at.
        if (p < end) {
            FieldNumber column = read(p, end);
            v = column.value;
            p = column.stop;
        }
        values[i] = v;
    }
}

} // namespace

void read_columns(std::string_view line, int count, double* values) {
    walk_columns(line, count, values, [](const char* p, const char* end) {
        FieldNumber number = read_field_double(p, end);
        const char* next = number.stop;
        // The rest of the field is skipped, or it would be read as the next column: "12ab\t\t7"
        // with count 3 gives 12, 7, 0.
        while (next < end && *next != '\t')
            ++next;
        return FieldNumber{number.value, next};
    });
}

void read_columns_padded(std::string_view line, int count, double* values) {
    walk_columns(line, count, values, [](const char* p, const char* end) { return read_column(p, end); });
}

int count_sample_fields(std::string_view line) {
    int count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == '\t')
            ++i;
        if (i == line.size()) break;
        std::size_t end = line.find('\t', i);
        if (end == std::string_view::npos) end = line.size();
        if (line.substr(i, end - i).find(' ') != std::string_view::npos) break;
        ++count;
        i = end;
    }
    return count;
}

bool parse_block_line(std::string_view line, BlockLine& block) {
    if (line.size() < block_line_tail.size() || line.substr(line.size() - block_line_tail.size()) != block_line_tail) {
        return false;
    }
    // Walk back over the five fields "start \tend \tindex \tserial \tcount \t".
    std::size_t stop = line.size() - block_line_tail.size(); // at the blank of the last field
    std::string_view fields[5];
    for (int k = 4; k >= 0; --k) {
        // With stop at 0 the search looks at index 0 only, as stop - 1 would wrap round and search
        // the whole line.
        std::size_t begin = line.rfind('\t', stop == 0 ? 0 : stop - 1);
        begin = begin == std::string_view::npos ? 0 : begin + 1;
        if (begin > stop) return false;
        fields[k] = line.substr(begin, stop - begin);
        if (fields[k].empty()) return false;
        // The first field needs no blank and tab before it: it may open the line or follow the
        // samples of a row.
        if (k == 0) break;
        if (begin < 2) return false;
        stop = begin - 2; // the blank before that tab
        if (line[stop] != ' ') return false;
    }
    // Written only after all five fields have been found, so a false result leaves block as it
    // was.
    block.start_time = read_lenient_double(fields[0]);
    block.end_time = read_lenient_double(fields[1]);
    block.running_index = read_lenient_integer(fields[2]);
    block.serial = read_lenient_integer(fields[3]);
    block.count = read_lenient_integer(fields[4]);
    return true;
}

} // namespace viewer
