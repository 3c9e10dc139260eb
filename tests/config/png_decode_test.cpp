/*
 * Builds PNG files in memory with libpng's simplified writer and feeds them to decode_png_rgba.
 * The tests check that RGBA comes back untouched, that grey, grey-with-alpha and RGB are widened
 * to RGBA, and that damaged or cut files fail with a text naming their size. A header is rewritten
 * to claim a huge picture, with its checksum recomputed, to show that size alone causes refusal.
 */
#include "config/png_decode.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zolva_fenik_config::decode_png_rgba;

// Encodes pixels with libpng's own writer, in the PNG layout `format` names.
std::vector<std::uint8_t> encode(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                 const std::vector<std::uint8_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_alloc_size_t size = 0;
  // A null buffer makes libpng only report the needed size. The second call then writes into a
  // buffer of that size.
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0) << image.message;
  std::vector<std::uint8_t> out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr), 0) << image.message;
  // Keeps only the bytes the second call reports as written.
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Gives repeatable, varied bytes. For example, i = 7 gives 7·37 + 1 = 260, which & 0xff makes 4.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & 0xff);
  return bytes;
}

// Bitwise CRC-32 with the reflected polynomial 0xedb88320, starting from all ones and inverted at
// the end, as PNG chunk checksums use.
std::uint32_t chunk_crc(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // 0u − (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only then.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Offset of the first byte of the first IDAT chunk's data.
std::size_t idat_data_offset(const std::vector<std::uint8_t>& png) {
  // Starts past the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type, its
  // data and a 4-byte checksum, hence the step of 12 + length.
  for (std::size_t pos = 8; pos + 8 <= png.size();) {
    const std::size_t length = (std::size_t{png[pos]} << 24) | (std::size_t{png[pos + 1]} << 16) |
                               (std::size_t{png[pos + 2]} << 8) | png[pos + 3];
    if (png[pos + 4] == 'I' && png[pos + 5] == 'D' && png[pos + 6] == 'A' && png[pos + 7] == 'T') return pos + 8;
    pos += 12 + length;
  }
  ADD_FAILURE() << "no IDAT chunk";
  // 0 is returned only after the failure has been recorded.
  return 0;
}

TEST(DecodePngRgba, RgbaComesBackUnchangedAndNotPremultiplied) {
  // Colours under low alpha would change if anything premultiplied them.
  const auto pixels = pattern(7 * 5 * 4);
  const auto decoded = decode_png_rgba(encode(7, 5, PNG_FORMAT_RGBA, pixels));
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->width, 7u);
  EXPECT_EQ(decoded->height, 5u);
  EXPECT_EQ(decoded->rgba, pixels);
}

TEST(DecodePngRgba, OtherLayoutsAreExpandedToRgba) {
  struct Case {
    const char* name;
    std::uint32_t format;
    std::uint32_t channels;
  };
  const Case cases[] = {
      {"grey", PNG_FORMAT_GRAY, 1},
      {"grey and alpha", PNG_FORMAT_GA, 2},
      {"rgb", PNG_FORMAT_RGB, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pixels = pattern(3 * 2 * c.channels);
    const auto decoded = decode_png_rgba(encode(3, 2, c.format, pixels));
    ASSERT_TRUE(decoded) << decoded.error().text;
    ASSERT_EQ(decoded->rgba.size(), 3u * 2u * 4u);
    for (std::size_t i = 0; i < 6; ++i) {
      const std::uint8_t* in = &pixels[i * c.channels];
      const std::uint8_t* out = &decoded->rgba[i * 4];
      // Grey inputs (1 or 2 channels) must repeat their grey value into R, G and B. Alpha comes
      // from the second byte only for grey-and-alpha, and is 255 otherwise.
      const bool grey = c.channels <= 2;
      EXPECT_EQ(out[0], in[0]);
      EXPECT_EQ(out[1], grey ? in[0] : in[1]);
      EXPECT_EQ(out[2], grey ? in[0] : in[2]);
      EXPECT_EQ(out[3], c.channels == 2 ? in[1] : 255);
    }
  }
}

TEST(DecodePngRgba, BadInputFailsWithATextThatSaysSo) {
  const auto good = encode(4, 4, PNG_FORMAT_RGBA, pattern(4 * 4 * 4));
  const std::size_t idat = idat_data_offset(good);

  auto flipped_pixel_data = good;
  // Changes a byte of compressed pixel data without touching the chunk's stored checksum.
  flipped_pixel_data[idat + 2] ^= 0x5a;  // the chunk's checksum no longer matches
  auto bad_signature = good;
  bad_signature[1] = 'X';
  // 33 bytes: the signature and the complete header chunk, with no pixel data.
  const std::vector<std::uint8_t> header_only(good.begin(), good.begin() + 33);
  // Keeps the IDAT chunk's length, type and first four data bytes.
  const std::vector<std::uint8_t> cut_in_pixels(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 4));
  const std::vector<std::uint8_t> signature_only(good.begin(), good.begin() + 8);
  const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"not a PNG", text},
      {"bad signature", bad_signature},
      {"signature only", signature_only},
      {"header only", header_only},
      {"cut inside the pixel data", cut_in_pixels},
      {"pixel data corrupted", flipped_pixel_data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_png_rgba(c.bytes);
    ASSERT_FALSE(decoded);
    // The prefix must carry the input's size, e.g. "cannot decode PNG of 0 bytes: " for the empty
    // case.
    EXPECT_TRUE(decoded.error().text.starts_with("cannot decode PNG of " + std::to_string(c.bytes.size()) + " bytes: "))
        << decoded.error().text;
    // Some reason must follow the prefix. The shortest possible prefix is the length bound.
    EXPECT_GT(decoded.error().text.size(), std::string("cannot decode PNG of 0 bytes: ").size());
  }
}

TEST(DecodePngRgba, AHeaderClaimingAHugePictureIsRefusedBeforeAllocating) {
  // 100,000 x 100,000 RGBA would be 40 GB; the header alone must be enough
  // to refuse it. The checksum is recomputed so that only the size is odd.
  auto png = encode(1, 1, PNG_FORMAT_RGBA, {1, 2, 3, 4});
  const std::uint32_t side = 100000;
  // Width sits at offset 16 and height at 20: after the 8-byte signature and the header chunk's
  // 4-byte length and 4-byte type. Both are written big-endian.
  for (std::size_t field : {std::size_t{16}, std::size_t{20}}) {
    png[field] = static_cast<std::uint8_t>(side >> 24);
    png[field + 1] = static_cast<std::uint8_t>(side >> 16);
    png[field + 2] = static_cast<std::uint8_t>(side >> 8);
    png[field + 3] = static_cast<std::uint8_t>(side);
  }
  // The checksum covers 4 type bytes plus 13 data bytes from offset 12, and is stored right after
  // them at offsets 29 to 32.
  const std::uint32_t crc = chunk_crc(&png[12], 17);  // chunk type and header data
  png[29] = static_cast<std::uint8_t>(crc >> 24);
  png[30] = static_cast<std::uint8_t>(crc >> 16);
  png[31] = static_cast<std::uint8_t>(crc >> 8);
  png[32] = static_cast<std::uint8_t>(crc);

  const auto decoded = decode_png_rgba(png);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().text.find("100000 x 100000 pixels exceeds 8192 pixels a side"), std::string::npos)
      << decoded.error().text;
}

}  // namespace
