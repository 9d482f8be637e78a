#pragma once

// Names the cases of a parameterised suite by their `name` field, so that a failed case
// reads as BadInput/BadPicture.TruncatedPng rather than as BadInput/BadPicture.3.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

struct CaseName {
    template<typename Case> std::string operator()(const testing::TestParamInfo<Case>& test) const
    {
        return std::string(test.param.name);
    }
};

inline constexpr CaseName caseName;

// Names the cases of a suite whose rows have no `name` by what they print (their PrintTo):
// the row's number, then its printed form with every other character than a letter or a
// digit as '_', so that a failed case says which row it is without a count of the rows.
struct PrintedName {
    template<typename Case> std::string operator()(const testing::TestParamInfo<Case>& test) const
    {
        std::string printed;
        for (char c : testing::PrintToString(test.param)) {
            if (std::isalnum(static_cast<unsigned char>(c)))
                printed += c;
            else if (!printed.empty() && printed.back() != '_')
                printed += '_';
            if (printed.size() >= kLongest)
                break;
        }
        while (!printed.empty() && printed.back() == '_')
            printed.pop_back();
        return std::to_string(test.index) + (printed.empty() ? "" : "_" + printed);
    }

    static constexpr std::size_t kLongest = 40;
};

inline constexpr PrintedName printedName;
