#pragma once
// The pictures compiled into the executable. Both come from config/icons/ and
// are checked and converted at build time; nothing is read from a file at run
// time.

#include <cstdint>
#include <span>

#include "platform/image.hpp"

namespace zolva_fenik_config {

inline constexpr std::uint32_t kDefaultWindowIconSide = 32;
inline constexpr std::uint32_t kTrayIconWidth = 40;
inline constexpr std::uint32_t kTrayIconHeight = 36;

// Any thread. The default window icon: 32 x 32 straight RGBA, 4,096 bytes,
// the logo on a black disc.
platform::Image default_window_icon();

// Any thread. The tray icon's PNG file: 40 x 36, 8-bit RGBA, every pixel
// black and only alpha carrying the picture (it is shown as a template
// image). The shell decodes it at start with decode_png_rgba.
std::span<const std::uint8_t> tray_icon_png() noexcept;

}  // namespace zolva_fenik_config
