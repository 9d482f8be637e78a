#pragma once

// The texts of the project's language table, looked up by the text numbers that the footer
// keys carry and by the text keys of language text controls ("@Q84_Bobbin.0"). A number
// or key without an entry reads as itself, as the runtime shows a missing text.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace panel {

class LanguageTable {
public:
    LanguageTable() = default;

    // Reads a JSON file of the form {"language": "...", "texts": {"10000": "", "@Q84_Bobbin.0":
    // "Bobbin unwinder", ...}}; the panel shows one language, so "language" only names it for
    // the reader. std::runtime_error naming the file and the fault when it
    // cannot be read or is not of that form.
    static LanguageTable load(const std::filesystem::path& file);
    // The same from the text of such a file; `name` is how messages name it.
    static LanguageTable parse(std::string_view text, const std::string& name);

    std::string text(int32_t number) const;
    std::string text(std::string_view key) const;

private:
    std::map<std::string, std::string, std::less<>> m_texts;
};

}
