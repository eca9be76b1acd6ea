#pragma once
// A number as a field shows it so that reading the text back gives the same
// number: a whole number with all its digits (1234567, 4294967295, never
// "1.23457E+06"), any other value in the shortest text that reads back
// exactly. Independent of the C locale.

#include <string>

std::string exact_number_text(double value);
