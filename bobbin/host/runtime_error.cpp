/*
 * Maps an error number to the fixed English text that ownError puts into a RuntimeError; a number
 * outside the switch is no failure but gets the general application-defined wording, so the
 * description is never empty.
 */
#include <bobbin/host/runtime_error.h>

namespace host {

std::string describeError(int32_t number)
{
    switch (number) {
    case err::Overflow:
        return "Overflow";
    case err::SubscriptOutOfRange:
        return "Subscript out of range";
    case err::DivisionByZero:
        return "Division by zero";
    case err::TypeMismatch:
        return "Type mismatch";
    case err::FileNotFound:
        return "File not found";
    case err::InvalidUseOfNull:
        return "Invalid use of Null";
    case err::ObjectDoesntSupport:
        return "Object doesn't support this property or method";
    case err::InvalidPicture:
        return "Invalid picture";
    default:
        return "Application-defined or object-defined error";
    }
}

}
