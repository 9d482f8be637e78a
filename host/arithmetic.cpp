/*
 * Narrows results to 32-bit integers and floats and divides doubles, throwing a runtime error for
 * a value out of range or a zero divisor.
 */
#include "host/arithmetic.h"

#include "host/runtime_error.h"

#include <cmath>
#include <limits>

namespace host {

int32_t checkedLong(int64_t value)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw ownError(err::Overflow);
    return static_cast<int32_t>(value);
}

float checkedSingle(double value)
{
    // NaN compares false with any limit, so only the isfinite test stops it.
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

}
