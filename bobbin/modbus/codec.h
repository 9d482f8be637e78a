#pragma once

// The values of the map's types in registers, both ways. A register is a 16-bit word as
// the protocol carries it; a bit of a coil or discrete input is a word of 0 or 1 here.
//
//   Bool     one bit, or one register of 0 or 1           -> Boolean
//   Int16    one register, two's complement               -> Integer
//   UInt16   one register                                 -> Long
//   Int32    two registers in the field's word order      -> Long
//   UInt32   the same                                     -> Double (a Long cannot hold it)
//   Float32  the same, IEEE 754 single                    -> Single
//   String   its registers' bytes, high byte first, in register order, up to the first NUL;
//            UTF-8                                        -> String

#include <bobbin/modbus/map.h>

#include <bobbin/host/value.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace modbus {

// The value `words` hold (field.width of them), or why they hold none.
std::variant<host::Variant, std::string> decode(const Field& field, std::span<const uint16_t> words);

// The words that hold `value` as the field's type, or why it does not fit (a value too
// large for the type, a text longer than the registers, a type that does not convert).
std::variant<std::vector<uint16_t>, std::string> encode(const Field& field, const host::Variant& value);

// A whole number read from a count field: the alarm answers' faults and warnings.
std::optional<int64_t> wholeOf(const host::Variant& value);

}
