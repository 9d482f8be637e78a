#pragma once

// Names the cases of a parameterised suite by their `name` field, so that a failed case
// reads as BadInput/BadPicture.TruncatedPng rather than as BadInput/BadPicture.3.

#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template<typename Case> std::string operator()(const testing::TestParamInfo<Case>& test) const
    {
        return std::string(test.param.name);
    }
};

inline constexpr CaseName caseName;
