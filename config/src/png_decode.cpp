#include "config/png_decode.hpp"

#include <png.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zolva_fenik_config {
namespace {

platform::Error decode_failure(std::size_t size, std::string_view why) {
  return platform::fail("cannot decode PNG of " + std::to_string(size) + " bytes: " + std::string(why));
}

// libpng's reader holds memory until it finishes or is freed; this frees it
// on every path out (freeing a finished or failed reader does nothing).
class ReaderGuard {
 public:
  explicit ReaderGuard(png_image& image) : image_(image) {}
  ~ReaderGuard() { png_image_free(&image_); }
  ReaderGuard(const ReaderGuard&) = delete;
  ReaderGuard& operator=(const ReaderGuard&) = delete;

 private:
  png_image& image_;
};

}  // namespace

platform::Result<platform::Image> decode_png_rgba(std::span<const std::uint8_t> png) {
  if (png.empty()) return decode_failure(0, "no data");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ReaderGuard guard(image);
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    return decode_failure(png.size(), image.message);
  }
  if (image.width > kMaxPngSide || image.height > kMaxPngSide) {
    return decode_failure(png.size(), std::to_string(image.width) + " x " + std::to_string(image.height) +
                                          " pixels exceeds " + std::to_string(kMaxPngSide) + " pixels a side");
  }

  // 8-bit sRGB output keeps the colours straight; only linear output would
  // premultiply them.
  image.format = PNG_FORMAT_RGBA;
  platform::Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(std::size_t{image.width} * image.height * 4);
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
    return decode_failure(png.size(), image.message);
  }
  return out;
}

}  // namespace zolva_fenik_config
