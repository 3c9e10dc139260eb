/*
 * Guesses whether the panel is dark or light from PanelHints gathered elsewhere, and maps the tone
 * to a white or black template colour. The order is fixed: a desktop list naming GNOME gives dark;
 * then the portal's colour scheme decides if it is 1 or 2; then, on KDE, the window background's
 * luminance or a scheme name containing "dark"; then the GTK dark preference or a theme name
 * ending in "dark"; and light when nothing matches. It also parses kdeglobals text into the scheme
 * name and the window background colour. Every name comparison ignores ASCII case.
 */
#include "platform/gtk/panel_tone.hpp"

#include <charconv>

namespace platform::gtk {
namespace {

// Folds ASCII letters only; other bytes are left unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ends_with_dark(std::string_view name) {
  // Matches "Adwaita-dark" and "HighContrastDark", but not "Darkness".
  return name.size() >= 4 && same_letters(name.substr(name.size() - 4), "dark");
}

bool contains_dark(std::string_view name) {
  // Matches anywhere: "BreezeDark" and "darkblue" both count.
  for (std::size_t i = 0; i + 4 <= name.size(); ++i) {
    if (same_letters(name.substr(i, 4), "dark")) return true;
  }
  return false;
}

// GTK_THEME names a theme and, after the last colon, its variant; GTK
// itself draws "Adwaita:dark" and "Adwaita-dark" alike.
bool gtk_theme_variable_is_dark(std::string_view value) {
  // "Adwaita:dark" matches on its variant. "Adwaita-dark" has no colon, so the whole name is
  // checked for a "dark" ending. "Adwaita-dark:light" matches on the name before the colon.
  const auto colon = value.rfind(':');
  if (colon != std::string_view::npos && same_letters(value.substr(colon + 1), "dark")) return true;
  return ends_with_dark(value.substr(0, colon));
}

// Relative luminance (sRGB coefficients, without the gamma curve, which
// moves no colour scheme across the middle).
bool is_dark(Rgb colour) {
  // 127.5 is the middle of 0–255. For example, (49, 54, 59) gives about 10.4 + 38.6 + 4.3 = 53.3,
  // which is dark.
  return 0.2126 * colour.r + 0.7152 * colour.g + 0.0722 * colour.b < 127.5;
}

// 1 is dark and 2 is light. An absent value, 0, or anything else decides nothing, so the guess
// falls through.
std::optional<PanelTone> portal_tone(std::optional<std::uint32_t> scheme) {
  if (scheme == 1u) return PanelTone::Dark;
  if (scheme == 2u) return PanelTone::Light;
  return std::nullopt;
}

// A parsed background colour decides before the scheme name does. A name without "dark" decides
// nothing.
std::optional<PanelTone> kde_tone(const KdeColours& kde) {
  if (kde.window_background) return is_dark(*kde.window_background) ? PanelTone::Dark : PanelTone::Light;
  if (contains_dark(kde.scheme)) return PanelTone::Dark;
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // A line of nothing but blanks trims to empty.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<std::uint8_t> channel(std::string_view text, int base) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  // Rejects an empty string, any trailing character, and values above 255. For example, "256" and
  // "12 " both fail, so callers trim first.
  if (text.empty() || error != std::errc() || stop != end || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// Accepts "#RRGGBB" or three decimal parts separated by commas, with blanks around each part. "49,
// 54, 59" gives (49, 54, 59). In "49,54,59,255" the fourth part is never read. "1,2" fails because
// the third part is empty.
std::optional<Rgb> kde_colour(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') {
    auto r = channel(text.substr(1, 2), 16);
    auto g = channel(text.substr(3, 2), 16);
    auto b = channel(text.substr(5, 2), 16);
    if (r && g && b) return Rgb{*r, *g, *b};
    return std::nullopt;
  }
  std::optional<std::uint8_t> parts[3];
  for (auto& part : parts) {
    const auto comma = text.find(',');
    part = channel(trim(text.substr(0, comma)), 10);
    if (!part) return std::nullopt;
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return Rgb{*parts[0], *parts[1], *parts[2]};
}

}  // namespace

// Matches whole colon-separated entries, ignoring case. "ubuntu:GNOME" names GNOME, but
// "GNOME-Flashback" does not.
bool names_desktop(std::string_view current_desktop, std::string_view desktop) {
  while (true) {
    const auto end = current_desktop.find(':');
    if (same_letters(current_desktop.substr(0, end), desktop)) return true;
    if (end == std::string_view::npos) return false;
    current_desktop.remove_prefix(end + 1);
  }
}

PanelTone guess_panel_tone(const PanelHints& hints) {
  if (names_desktop(hints.current_desktop, "GNOME")) return PanelTone::Dark;
  if (auto tone = portal_tone(hints.portal_color_scheme)) return *tone;
  if (names_desktop(hints.current_desktop, "KDE")) {
    if (auto tone = kde_tone(hints.kde)) return *tone;
  }
  if (hints.gtk_prefers_dark || ends_with_dark(hints.gtk_theme_name) ||
      gtk_theme_variable_is_dark(hints.gtk_theme_variable)) {
    return PanelTone::Dark;
  }
  return PanelTone::Light;
}

Rgb template_colour_for(PanelTone tone) noexcept {
  return tone == PanelTone::Dark ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
}

// Reads line by line, skipping blank lines and lines starting with '#'. A later matching line
// overwrites an earlier one, including an unparseable BackgroundNormal, which clears the colour.
KdeColours read_kde_colours(std::string_view kdeglobals) {
  KdeColours colours;
  std::string_view group;
  while (!kdeglobals.empty()) {
    const auto end = kdeglobals.find('\n');
    const auto line = trim(kdeglobals.substr(0, end));
    kdeglobals = end == std::string_view::npos ? std::string_view{} : kdeglobals.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      // A group may carry markers after its name: "[General][$i]".
      const auto close = line.find(']');
      // A header with no ']' leaves the group empty, so the keys after it match nothing.
      group = close == std::string_view::npos ? std::string_view{} : line.substr(1, close - 1);
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    auto key = trim(line.substr(0, equals));
    // Drops a locale or marker suffix: "ColorScheme[$e]" is read as "ColorScheme".
    key = trim(key.substr(0, key.find('[')));
    const auto value = trim(line.substr(equals + 1));
    if (group == "General" && key == "ColorScheme") {
      colours.scheme = std::string(value);
    } else if (group == "Colors:Window" && key == "BackgroundNormal") {
      colours.window_background = kde_colour(value);
    }
  }
  return colours;
}

}  // namespace platform::gtk
