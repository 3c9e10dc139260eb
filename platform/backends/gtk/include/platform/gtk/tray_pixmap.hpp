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

// Whether the panel that shows the icon is light or dark, which decides
// the colour a template image is drawn in.
enum class PanelTone { Light, Dark };

struct PanelHints {
  // XDG_CURRENT_DESKTOP: colon-separated desktop names.
  std::string current_desktop;
  std::string gtk_theme_name;
  bool gtk_prefers_dark = false;
};

// GNOME Shell's top bar is dark whatever the style; elsewhere the panel
// follows the desktop theme, which the GTK theme mirrors (KDE and XFCE keep
// them in step): a dark theme means a dark panel. Light otherwise.
PanelTone guess_panel_tone(const PanelHints& hints);

// Black on a light panel, white on a dark one.
Rgb template_colour_for(PanelTone tone) noexcept;

}  // namespace platform::gtk
