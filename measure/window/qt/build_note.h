#pragma once
// The about box's note on this build: the tools and their versions, the
// word size, how the libraries are linked, the systems it suits. The core
// hands over its note (without the toolkit); the Qt window adds Qt's part.

#include <string>
#include <string_view>

std::string qt_build_note(std::string_view core_note);
