/*
 * Serves the page's files from a static table sorted by key. unpack finds a key by binary search
 * and inflates its brotli stream into a new buffer. get wraps that for the Assets interface and
 * drops the error text, and script_hashes copies the stored hashes out. Nothing is cached, so each
 * lookup decompresses again, and because the object holds only spans, the table must outlive it.
 */
#include "platform/packed_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cassert>
#include <memory>

namespace platform {

PackedAssets::PackedAssets(std::span<const PackedFile> files, std::span<const std::string_view> script_hashes) noexcept
    : files_(files), script_hashes_(script_hashes) {
  // Checked only in builds without NDEBUG; unpack's binary search relies on this order, and an
  // unsorted table can make lookups miss keys that are present.
  assert(std::is_sorted(files_.begin(), files_.end(),
                        [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; }));
}

Result<std::vector<std::uint8_t>> PackedAssets::unpack(std::string_view key) const {
  // lower_bound gives the first entry whose key is not less than `key`, so only an exact match at
  // that spot counts as found.
  const auto it = std::lower_bound(files_.begin(), files_.end(), key,
                                   [](const PackedFile& file, std::string_view k) { return file.key < k; });
  if (it == files_.end() || it->key != key) return fail("no packaged file " + std::string(key));
  auto bytes = brotli_decompress(it->stream);
  if (!bytes) return fail("packaged file " + std::string(key) + ": " + bytes.error().text);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> PackedAssets::get(std::string_view key) const {
  auto bytes = unpack(key);
  // The error is dropped here: callers of get learn only that the file is missing or unreadable.
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

std::vector<std::string> PackedAssets::script_hashes() const {
  // Each call copies every hash into a new std::string.
  return {script_hashes_.begin(), script_hashes_.end()};
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return fail("cannot create a brotli decoder");

  // The unpacked size is not stored; text packs about four to one, and the
  // buffer doubles when that guess is short.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size() * 4, 256));
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  std::size_t produced = 0;
  for (;;) {
    std::uint8_t* next_out = out.data() + produced;
    std::size_t available_out = out.size() - produced;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The count is worked out from the room left after the call. For example, a 100-byte stream
    // starts with a 400-byte buffer; if the decoder still needs room after filling it, the buffer
    // grows to 800 and the next round writes from offset 400.
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Input left over after a complete stream means the table entry holds trailing bytes, and
        // that is treated as a failure rather than ignored.
        if (available_in != 0) {
          return fail(std::to_string(available_in) + " bytes follow the end of the brotli stream");
        }
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder state keeps its place, so the next round resumes where it stopped, and
        // doubling keeps the number of rounds logarithmic in the output size.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail("the brotli stream ends after " + std::to_string(stream.size()) + " bytes, before its last block");
      case BROTLI_DECODER_RESULT_ERROR:
        return fail(std::string("corrupt brotli stream: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

}  // namespace platform
