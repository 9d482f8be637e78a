#pragma once

// The operator panels the HMI runtime runs on, by their width in pixels: the screen fits
// itself to one of these, and a picture may come in a size for each.

#include <array>
#include <cstdint>

namespace host {

inline constexpr std::array<int16_t, 3> kPanelWidths { 800, 1024, 1280 };

constexpr bool isPanelWidth(int64_t width)
{
    for (auto known : kPanelWidths)
        if (known == width)
            return true;
    return false;
}

}
