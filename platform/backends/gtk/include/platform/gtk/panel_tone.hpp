#pragma once
// Whether the panel that shows the tray icon is light or dark, which decides
// the colour a template image is drawn in. No host says which it has: the
// tone is chosen from what the desktop and the toolkit publish.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/tray_pixmap.hpp"

namespace platform::gtk {

enum class PanelTone { Light, Dark };

// What KDE Plasma's kdeglobals says about its colour scheme.
struct KdeColours {
  // [General] ColorScheme: "BreezeDark", "BreezeLight", ...
  std::string scheme;
  // [Colors:Window] BackgroundNormal, the colour Plasma's panels are made of.
  std::optional<Rgb> window_background;
  friend bool operator==(const KdeColours&, const KdeColours&) = default;
};

struct PanelHints {
  // XDG_CURRENT_DESKTOP: colon-separated desktop names.
  std::string current_desktop;
  // GtkSettings' gtk-theme-name and gtk-application-prefer-dark-theme.
  std::string gtk_theme_name;
  bool gtk_prefers_dark = false;
  // The GTK_THEME variable, "Name" or "Name:variant" ("Adwaita:dark").
  std::string gtk_theme_variable;
  // org.freedesktop.appearance color-scheme from the settings portal: 0 no
  // preference, 1 dark, 2 light; nothing while no portal answers.
  std::optional<std::uint32_t> portal_color_scheme;
  // Read only on KDE.
  KdeColours kde;
};

// GNOME Shell's top bar is dark whatever the style. Elsewhere the desktop's
// own choice counts first: the portal's colour scheme when it states one,
// then Plasma's colour scheme (its window background, or a scheme named
// dark). Without either, the panel is taken to follow the toolkit as the
// web view's pages do: the dark-theme preference, a theme name ending in
// "dark", or GTK_THEME's ":dark" variant mean dark. Light otherwise.
PanelTone guess_panel_tone(const PanelHints& hints);

// Black on a light panel, white on a dark one.
Rgb template_colour_for(PanelTone tone) noexcept;

// Whether XDG_CURRENT_DESKTOP (colon-separated names) names `desktop`,
// without regard to case.
bool names_desktop(std::string_view current_desktop, std::string_view desktop);

// The colour scheme in the text of a kdeglobals file; what it lacks stays
// empty. Keys may carry KDE's "[$...]" markers; colours are "r,g,b" (an
// alpha after them is ignored) or "#rrggbb".
KdeColours read_kde_colours(std::string_view kdeglobals);

}  // namespace platform::gtk
