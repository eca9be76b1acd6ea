#pragma once
// Conversions between the program's byte strings and Qt's strings. The
// program's own texts are UTF-8; a text that is not valid UTF-8 (a
// configuration written in a single-byte code page) is taken as Latin-1,
// so that no byte is lost on the way to the window.

#include <QString>

#include <string>
#include <string_view>

QString to_qstring(std::string_view text);
std::string to_bytes(const QString& text);
// A message box text: a lone "\r" (or "\r\n") is a line break.
QString box_text(std::string_view text);
// The leading signed integer of a control's text (blanks skipped), 0 when none.
int leading_integer(const QString& text);
