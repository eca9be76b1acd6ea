/*
 * Keeps the help text as a constant table of string literals and writes it to the console in table
 * order. The table is private to this source, so print_usage is the one way to reach it. A change
 * of wording needs an edit of the table alone, while a change in the number of lines also touches
 * the count asserted in print_usage and the one named in the header. The text is fixed at compile
 * time and does not depend on the arguments the program was given.
 */
#include "kolvex/usage_text.h"

#include <iterator>

namespace {

// One entry per printed line, without its line break.
constexpr const char* usage_lines[] = {
    "Kolvex filename actions jump_values [extract_string] [line_range] [frequency_pars   interval]",
    "Version 1.2 of 4th, April 2013",
    "",
    "",
    "filename: Any file to be checked",
    "",
    "actions : May be any combination of:",
    "          e: extract lines to screen matching extract_string",
    "          E: extract lines to file   matching extract_string",
    "             The filename for this is the same as filename, but",
    "             _extr is inserted before the extension.",
    "          j: print all lines to screen where too big a jump happened",
    "          J: print all lines to file   where too big a jump happened",
    "             The filename for this is the same as filename, but",
    "             _jump is inserted before the extension.",
    "          l: extract lines and print them to screen",
    "          L: extract lines and print them to file",
    "             The filename for this is the same as filename, but",
    "             _lines is inserted before the extension.",
    "          f: check for zero-crossing and print frequency to screen",
    "          F: check for zero-crossing and print frequency to file",
    "             The filename for this is the same as filename, but",
    "             _frequ is inserted before the extension.",
    "",
    "jump_values    : This is a list of numerical (double) values separated by ",
    "                 underscores. (So it is a single argument for the command",
    "                 line.) The first value is used to detect jumps in the first",
    "                 column, etc.   The colums in the lines must be",
    "                 separated by tabulator characters.",
    "",
    "extract_string : Any set of characters that is searched for in each line. ",
    "                 If found, the line is printed (if action is selected).",
    "",
    "line_range     : This is a list of 4 integer values separated by an",
    "                 underscore. ",
    "                 1st value is the first line number for printing.",
    "                 2nd value is the last  line number for printing.",
    "",
    "                    (Make it big, if you want all lines up to the end.)",
    "                 3rd value is the step.",
    "                 4th value = number of headlines which are print always.",
    "                 NOTE: While min and max for the linenumber apply to",
    "                       all other parameters too (specifying the range",
    "                       to be examined), this is not true for the step.",
    "                 NOTE: If you do not want the headlines to be examined,",
    "                       set the min line to start beyond the headlines.",
    "frequency_pars : A list of numerical values separted by underscores:",
    "                 1) channel number (int) to be used for this calculation.",
    "                 2) num_of_values (int): The program calculates the ",
    "                    moving average of the data points of the specified",
    "                    channel. If this average changes the sign and the ",
    "                    previous average value is negative, the program ",
    "                    detects a zero-cross from negative to positive values",
    "                    and calculates the frequency using the previous",
    "                    zero-crossing and the specified interval.",
    "                 3) minimum frequency: If the calculated f is less than",
    "                    this value, the program adds a string to the output",
    "                    telling frequency out of range .",
    "                 4) maximum frequency: analogous",
    "",
    "interval       : The floating point number of microseconds between 2 data points",
    "",
};

} // namespace

// Needs no state besides the console it is given, so it can run before any settings have been
// decoded or files opened. It returns nothing; the exit status after showing the help is the
// caller's choice.
void print_usage(ConsoleOutput& console) {
    // Stops the build when the table no longer has the promised number of entries. This also
    // catches a forgotten comma: C++ joins neighbouring string literals, so two entries would
    // silently become one long line and the count would drop from 62 to 61.
    static_assert(std::size(usage_lines) == 62);
    for (const char* line : usage_lines) {
        console.write(line);
        // The break is added here because the entries have none; one written into an entry as well
        // would print an extra blank line and escape the count above.
        console.put('\n');
        console.flush();
    }
}
