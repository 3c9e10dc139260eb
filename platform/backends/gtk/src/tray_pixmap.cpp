#include "platform/gtk/tray_pixmap.hpp"

#include <string>

namespace platform::gtk {

Result<std::vector<std::uint8_t>> argb32_pixels(const Image& image, std::optional<Rgb> template_colour) {
  const auto size = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (image.width == 0 || image.height == 0) return fail("a tray icon needs at least one pixel, got " + size);
  const std::uint64_t expected = std::uint64_t{image.width} * image.height * 4;
  if (image.rgba.size() != expected) {
    return fail("tray icon of " + size + " pixels holds " + std::to_string(image.rgba.size()) + " bytes, expected " +
                std::to_string(expected));
  }
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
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

namespace {

bool contains_word(std::string_view list, std::string_view word, char separator) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto end = list.find(separator, start);
    const auto item = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (item.size() == word.size()) {
      bool same = true;
      for (std::size_t i = 0; i < item.size() && same; ++i) {
        const auto a = static_cast<unsigned char>(item[i]);
        const auto b = static_cast<unsigned char>(word[i]);
        same = (a | 0x20) == (b | 0x20);
      }
      if (same) return true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

bool theme_is_dark(std::string_view theme) {
  if (theme.size() < 4) return false;
  const auto tail = theme.substr(theme.size() - 4);
  const bool dark_suffix = (tail[0] | 0x20) == 'd' && (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'r' &&
                           (tail[3] | 0x20) == 'k';
  return dark_suffix;
}

}  // namespace

PanelTone guess_panel_tone(const PanelHints& hints) {
  if (contains_word(hints.current_desktop, "GNOME", ':')) return PanelTone::Dark;
  if (hints.gtk_prefers_dark || theme_is_dark(hints.gtk_theme_name)) return PanelTone::Dark;
  return PanelTone::Light;
}

Rgb template_colour_for(PanelTone tone) noexcept {
  return tone == PanelTone::Dark ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
}

}  // namespace platform::gtk
