#pragma once

// The JSON body of a request: an object of the fields its route takes, read field by field
// as a line's message is (wire/object_reader.h). Its refusals, like BadRequest, are answered
// with 400 and name the field and what it must hold.

#include <bobbin/wire/object_reader.h>

#include <span>
#include <stdexcept>
#include <string_view>

namespace panel {

// A request that is malformed or names something unknown: answered with 400.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A well-formed request that the panel cannot carry out as it stands: answered with 409.
class Conflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RequestBody : public wire::ObjectReader {
public:
    // A text that is empty or blank, nests too deep or is not a JSON object is refused, as
    // is a field not in `fields`; a text field holds at most limits::kTextCharacters.
    RequestBody(std::string_view text, std::span<const wire::Field> fields);
};

}
