// The local header of input: the table that turns the platform's virtual
// keys into scan codes.
#pragma once

#include <cstdint>

#include "input/input.h"

// The conversion rows (virtual key, scan code): section 1 ends at the
// 0xFFFE marker, section 2 at 0xFFFF.
struct KeyConversion {
    uint16_t virtualKey;
    uint16_t scanCode;
};
extern const KeyConversion kKeyConversionTable[];
