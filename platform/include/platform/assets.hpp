#pragma once
// The packaged page files, looked up by exact key ("/index.html").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Assets {
 public:
  virtual ~Assets() = default;

  // Any thread. The file's bytes, unpacked, or nothing for an unknown key.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;

  // Content-security hashes of the packaged scripts ("'sha256-...'").
  virtual std::vector<std::string> script_hashes() const = 0;
};

// A table that holds nothing.
class EmptyAssets final : public Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::string> script_hashes() const override { return {}; }
};

// The content type a served path's extension names.
std::string_view content_type_for(std::string_view path) noexcept;

}  // namespace platform
