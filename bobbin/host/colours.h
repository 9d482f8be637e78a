#pragma once

// The three colours of the footer keys, as the runtime holds a colour: one integer,
// blue-green-red from the high byte down (0x00BBGGRR).

#include <bobbin/host/language_standard.h>

#include <cstdint>

namespace host::colours {

inline constexpr int32_t kGrey = 0xC0C0C0; // nothing to report
inline constexpr int32_t kYellow = 0xFFFF; // a warning
inline constexpr int32_t kRed = 0xFF; // a fault

}
