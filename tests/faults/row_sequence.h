#pragma once
// The row-sequence check lives in tests/support; this name stays for code
// that still includes it from here.
#include "tests/support/row_sequence.h"
