#pragma once
// A fresh temporary directory per test, removed with everything in it (tests/support).

#include "tests/support/temp_folder.h"

using TempDir = TempFolder;
