/*
 * Compares the icons built into the program with the PNG files under ZF_ICON_DIR. The window icon
 * must equal what decode_png_rgba makes of its source file. The tray icon must be that file byte
 * for byte. Both must decode to black pixels whose alpha alone draws the picture.
 */
#include "config/icons.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/png_decode.hpp"

namespace {

using zolva_fenik_config::decode_png_rgba;

// When the file cannot be opened, the EXPECT records a failure but the test goes on, and the
// caller gets an empty vector.
std::vector<std::uint8_t> read_icon_file(const std::string& name) {
  std::ifstream in(std::string(ZF_ICON_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DefaultWindowIcon, Is32By32RgbaConvertedFromItsPng) {
  const platform::Image icon = zolva_fenik_config::default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes (R, G, B, A) = 4096.
  EXPECT_EQ(icon.rgba.size(), 4096u);

  const auto decoded = decode_png_rgba(read_icon_file("32x32.png"));
  ASSERT_TRUE(decoded) << decoded.error().text;
  // The stored pixels must match a fresh decode of the file exactly, so the two cannot drift
  // apart.
  EXPECT_EQ(icon, *decoded);
}

TEST(TrayIconPng, IsTheSourceFileByteForByte) {
  const auto png = zolva_fenik_config::tray_icon_png();
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.end()), read_icon_file("tray.png"));
}

TEST(TrayIconPng, HeaderSays40By36EightBitRgbaNotInterlaced) {
  const auto png = zolva_fenik_config::tray_icon_png();
  // 33 bytes cover the 8-byte signature, the header chunk's length and type (8), its 13 data bytes
  // and its 4-byte checksum. The loop below checks only the first 29 of them.
  ASSERT_GE(png.size(), 33u);
  const std::uint8_t expected[] = {
      0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',  // signature
      0, 0, 0, 13, 'I', 'H', 'D', 'R',             // first chunk: the header
      0, 0, 0, 40, 0, 0, 0, 36,                     // width, height
      8, 6, 0, 0, 0,                                // depth, colour type RGBA, compression, filter, no interlace
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(png[i], expected[i]) << "byte " << i;
}

TEST(TrayIconPng, DecodesToBlackPixelsWhoseAlphaCarriesThePicture) {
  const auto decoded = decode_png_rgba(zolva_fenik_config::tray_icon_png());
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->width, zolva_fenik_config::kTrayIconWidth);
  EXPECT_EQ(decoded->height, zolva_fenik_config::kTrayIconHeight);
  // 40 × 36 pixels × 4 bytes = 5760.
  ASSERT_EQ(decoded->rgba.size(), 40u * 36u * 4u);

  std::size_t transparent = 0;
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < decoded->rgba.size(); i += 4) {
    // ASSERT stops at the first pixel that is not black, so one fault does not flood the log.
    ASSERT_EQ(decoded->rgba[i], 0) << "pixel " << i / 4;
    ASSERT_EQ(decoded->rgba[i + 1], 0) << "pixel " << i / 4;
    ASSERT_EQ(decoded->rgba[i + 2], 0) << "pixel " << i / 4;
    // The comparisons count as 0 or 1. Alphas strictly between 0 and 255 fall into neither count.
    transparent += decoded->rgba[i + 3] == 0;
    opaque += decoded->rgba[i + 3] == 255;
  }
  EXPECT_GT(transparent, 0u);
  EXPECT_GT(opaque, 0u);

  // Samples of the picture: outside the disc, the disc above the mark, the
  // ring (cut out), its hole (kept) and the middle of the cross (cut out).
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return decoded->rgba[(y * 40 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(39, 35), 0);
  EXPECT_EQ(alpha(20, 5), 255);
  EXPECT_EQ(alpha(8, 17), 0);
  EXPECT_EQ(alpha(13, 17), 255);
  EXPECT_EQ(alpha(26, 17), 0);
}

TEST(DefaultWindowIcon, IsBlackAndAlphaOnlyLikeTheTrayIcon) {
  const platform::Image icon = zolva_fenik_config::default_window_icon();
  bool has_transparent = false;
  bool has_opaque = false;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    // The OR of the three colour bytes is zero only when all three are zero.
    ASSERT_EQ(icon.rgba[i] | icon.rgba[i + 1] | icon.rgba[i + 2], 0) << "pixel " << i / 4;
    has_transparent |= icon.rgba[i + 3] == 0;
    has_opaque |= icon.rgba[i + 3] == 255;
  }
  EXPECT_TRUE(has_transparent);
  EXPECT_TRUE(has_opaque);
}

}  // namespace
