// A rendered picture: what the monitor shows, 0x00RRGGBB per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // row-major, width * height

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

} // namespace pc
