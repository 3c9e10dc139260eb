/*
 * Compresses one span into a single brotli stream with the table's quality and window settings.
 * The output buffer is sized to the encoder's worst-case bound first and then trimmed to the
 * written length.
 */
#include "pack_assets/brotli_compress.hpp"

#include <brotli/encode.h>

#include <string>

namespace pack_assets {

platform::Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes) {
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) return platform::fail("brotli cannot pack " + std::to_string(bytes.size()) + " bytes in one stream");
  std::vector<std::uint8_t> out(size);
  // size goes in as the buffer capacity and comes back as the number of bytes written.
  if (!BrotliEncoderCompress(kQuality, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size,
                             out.data())) {
    return platform::fail("brotli failed to pack " + std::to_string(bytes.size()) + " bytes");
  }
  out.resize(size);
  return out;
}

}  // namespace pack_assets
