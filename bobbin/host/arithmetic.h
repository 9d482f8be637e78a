#pragma once

// Checked arithmetic of the runtime: results that do not fit their type, and divisions by
// zero, raise the runtime's errors instead of wrapping or giving infinities.

#include <bobbin/host/language_standard.h>

#include <cstdint>

namespace host {

// Results stored into a narrower type: error 6 when they do not fit.
int16_t checkedInteger(int64_t value);
uint8_t checkedByte(int64_t value);
// A 32-bit signed result; error 6 when it does not fit.
int32_t checkedLong(int64_t value);

// A value stored as a 32-bit float; error 6 when it is not finite or does not fit.
float checkedSingle(double value);

// Error 11 for a zero divisor, error 6 for 0 / 0.
double divide(double dividend, double divisor);

// Error 9 unless 0 <= index < size.
void checkSubscript(int64_t index, int64_t size);

}
