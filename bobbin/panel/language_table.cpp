/*
 * Builds the table from a JSON file in one pass, throwing on the first fault so that no
 * half-filled table is returned, and answers lookups by number or key from a sorted map.
 */
#include <bobbin/panel/language_table.h>

#include <bobbin/host/file_io.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace panel {

LanguageTable LanguageTable::load(const std::filesystem::path& file)
{
    auto text = host::readWholeFile(file);
    if (!text)
        throw std::runtime_error("cannot read the language table " + file.string());
    return parse(*text, file.string());
}

LanguageTable LanguageTable::parse(std::string_view text, const std::string& name)
{
    // The false turns exceptions off: a syntax error gives a discarded value, which the next check
    // reports with the table's name.
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded())
        throw std::runtime_error("the language table " + name + " is not JSON");
    if (!document.is_object() || !document.contains("texts") || !document["texts"].is_object())
        throw std::runtime_error("the language table " + name + " needs an object \"texts\"");

    LanguageTable table;
    for (auto const& [key, value] : document["texts"].items()) {
        if (!value.is_string())
            throw std::runtime_error(
                "the text \"" + key + "\" of the language table " + name + " is not a text");
        table.m_texts.emplace(key, value.get<std::string>());
    }
    return table;
}

std::string LanguageTable::text(int32_t number) const
{
    return text(std::to_string(number));
}

std::string LanguageTable::text(std::string_view key) const
{
    // An entry that exists but is empty returns the empty text; only a missing one returns its
    // key.
    if (auto found = m_texts.find(key); found != m_texts.end())
        return found->second;
    return std::string(key);
}

}
