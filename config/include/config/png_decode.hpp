#pragma once
// PNG files to straight RGBA pixels.

#include <cstdint>
#include <span>

#include "platform/image.hpp"
#include "platform/result.hpp"

namespace zolva_fenik_config {

// Pictures larger than this on either side are refused before any pixel
// memory is taken: a corrupt header must not ask for gigabytes.
inline constexpr std::uint32_t kMaxPngSide = 8192;

// Any thread. Decodes a whole PNG file of any colour type and bit depth into
// 8-bit straight RGBA. Empty, corrupt, truncated or oversized input is an
// error that says what is wrong.
platform::Result<platform::Image> decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace zolva_fenik_config
