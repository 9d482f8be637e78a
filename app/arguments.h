#pragma once

// The command line as UTF-8, on every system: Windows hands main() its arguments in the
// 8-bit code page, which cannot hold every file name.

#include <string>
#include <vector>

namespace app {

class Arguments {
public:
    Arguments(int argc, char** argv);

    int count() const { return static_cast<int>(m_pointers.size()); }
    // argv-style, for a parser that takes argc and argv; valid while the object lives.
    char** values() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

}
