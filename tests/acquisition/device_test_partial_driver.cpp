// A driver library that stops after UsbDrDaqGetSingle: the loader must name
// the first function it lacks.
#include <cstdint>

extern "C" int32_t UsbDrDaqOpenUnit(int16_t* handle) {
    *handle = 1;
    return 0;
}
extern "C" int32_t UsbDrDaqCloseUnit(int16_t) {
    return 0;
}
extern "C" int32_t UsbDrDaqGetSingle(int16_t, int32_t, int16_t* value, uint16_t* overflow) {
    *value = 0;
    *overflow = 0;
    return 0;
}
