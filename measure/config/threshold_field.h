#pragma once
// The jump threshold a measured channel streams with when it comes from the
// configuration: the loaded value as the window's digits-only field shows it
// ("%.0f", halves to even) and reads it back, held within the field's signed
// 32-bit range. The headless path takes the same number.

#include <cstdint>

int32_t jump_threshold_field_value(float threshold);
