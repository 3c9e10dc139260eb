#pragma once
// The asset table compiled into the executable: each file's bytes as one
// brotli stream under its path, unpacked when a page asks for it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.hpp"
#include "platform/result.hpp"

namespace platform {

struct PackedFile {
  std::string_view key;  // "/index.html"
  std::span<const std::uint8_t> stream;  // the file's bytes as one brotli stream
};

class PackedAssets final : public Assets {
 public:
  // `files` sorted by key without repeats; the table is static data, so the
  // object only refers to it.
  PackedAssets(std::span<const PackedFile> files, std::span<const std::string_view> script_hashes) noexcept;

  // Any thread. The file's bytes, or an error that names the key: unknown,
  // or a stream that does not unpack.
  Result<std::vector<std::uint8_t>> unpack(std::string_view key) const;

  // Any thread.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<std::string> script_hashes() const override;

  // Any thread. The entries as stored, in key order.
  std::span<const PackedFile> files() const noexcept { return files_; }

 private:
  std::span<const PackedFile> files_;
  std::span<const std::string_view> script_hashes_;
};

// Any thread. Unpacks one complete brotli stream.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace platform
