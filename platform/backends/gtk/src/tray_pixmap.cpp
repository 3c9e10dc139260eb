/*
 * Converts RGBA pixels to the ARGB byte order of StatusNotifierItem pixmaps. It first checks that
 * the buffer holds exactly width*height*4 bytes. A template colour replaces each pixel's colour
 * and keeps only its alpha.
 */
#include "platform/gtk/tray_pixmap.hpp"

#include <string>

namespace platform::gtk {

Result<std::vector<std::uint8_t>> argb32_pixels(const Image& image, std::optional<Rgb> template_colour) {
  const auto size = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (image.width == 0 || image.height == 0) return fail("a tray icon needs at least one pixel, got " + size);
  // Computed in 64 bits so the product cannot overflow. A 16x16 icon needs 1024 bytes.
  const std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() != expected) {
    return fail("tray icon of " + size + " pixels holds " + std::to_string(image.rgba.size()) + " bytes, expected " +
                std::to_string(expected));
  }
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    // Each pixel (r, g, b, a) becomes (a, r, g, b).
    argb[i] = image.rgba[i + 3];
    if (template_colour) {
      argb[i + 1] = template_colour->r;
      argb[i + 2] = template_colour->g;
      argb[i + 3] = template_colour->b;
    } else {
      argb[i + 1] = image.rgba[i];
      argb[i + 2] = image.rgba[i + 1];
      argb[i + 3] = image.rgba[i + 2];
    }
  }
  return argb;
}

}  // namespace platform::gtk
