#pragma once
// Numbers in files, fields, messages and options are written and read with
// the C convention (a point before the decimals, no grouping), whatever the
// user's locale. A window toolkit sets the process's locale from the
// environment when it starts (Qt does so in QApplication's constructor), and
// from then on printf and strtod would use the locale's decimal comma: a
// program that creates such an application calls this right afterwards.

// Sets the numeric part of the process's C locale back to "C" and leaves the
// others (characters, messages, collation) as the environment chose them.
void keep_c_numbers();
