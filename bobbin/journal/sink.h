#pragma once

// Where the journal's entries go: a file with a writer thread, or memory for a played
// scenario.

#include <bobbin/journal/entry.h>

#include <cstdint>

namespace journal {

class Sink {
public:
    virtual ~Sink() = default;
    // Takes the entry, giving it its sequence (returned; 0 for a sample dropped because
    // the journal could not keep up).
    virtual int64_t add(Entry entry) = 0;
};

}
