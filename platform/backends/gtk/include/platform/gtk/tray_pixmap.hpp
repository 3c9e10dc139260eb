#pragma once
// Tray icon pixels for the StatusNotifierItem IconPixmap property: ARGB32,
// each pixel's bytes A, R, G, B in that order (network byte order),
// straight alpha.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/image.hpp"
#include "platform/result.hpp"

namespace platform::gtk {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The image's pixels as ARGB32. With `template_colour`, only the alpha of
// each pixel counts and the colour replaces red, green and blue. Fails on
// an image without pixels or whose byte count does not match its size.
Result<std::vector<std::uint8_t>> argb32_pixels(const Image& image, std::optional<Rgb> template_colour);

}  // namespace platform::gtk
