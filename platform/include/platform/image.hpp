#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Straight (not premultiplied) RGBA, rows from the top, no padding.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace platform
