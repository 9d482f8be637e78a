/*
 * Tests a result in its wide type before narrowing it, and a divisor or index before its use, so
 * that a bad value throws instead of reaching the caller.
 */
#include <bobbin/host/arithmetic.h>

#include <bobbin/host/runtime_error.h>

#include <cmath>
#include <limits>

namespace host {

int16_t checkedInteger(int64_t value)
{
    // Both limits themselves fit: 32767 passes, 32768 throws.
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
        throw ownError(err::Overflow);
    return static_cast<int16_t>(value);
}

uint8_t checkedByte(int64_t value)
{
    if (value < 0 || value > std::numeric_limits<uint8_t>::max())
        throw ownError(err::Overflow);
    return static_cast<uint8_t>(value);
}

int32_t checkedLong(int64_t value)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw ownError(err::Overflow);
    return static_cast<int32_t>(value);
}

float checkedSingle(double value)
{
    // NaN needs the isfinite test, since comparing it with the maximum is false and would let it
    // through.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        throw ownError(err::Overflow);
    return static_cast<float>(value);
}

double divide(double dividend, double divisor)
{
    // 0 / 0 has no value at all, which the runtime reports as an overflow.
    if (divisor == 0)
        throw ownError(dividend == 0 ? err::Overflow : err::DivisionByZero);
    return dividend / divisor;
}

void checkSubscript(int64_t index, int64_t size)
{
    // With size 0 no index passes, not even 0.
    if (index < 0 || index >= size)
        throw ownError(err::SubscriptOutOfRange);
}

}
