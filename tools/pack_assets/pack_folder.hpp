#pragma once
// A front-end build folder, packed: every file under its key, and the
// content-security hash of every script.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace pack_assets {

struct PackedFile {
  std::string key;  // the path inside the folder with "/" separators and a leading "/"
  std::size_t unpacked_size = 0;
  std::vector<std::uint8_t> stream;  // one brotli stream
};

struct PackedFolder {
  std::vector<PackedFile> files;  // sorted by key, byte by byte
  std::vector<std::string> script_hashes;  // one per ".js" file, in key order
};

platform::Result<PackedFolder> pack_folder(const std::filesystem::path& folder);

// C++ source defining `function` (a qualified name, declared in `header`),
// which returns the table as a platform::Assets.
std::string table_source(const PackedFolder& packed, std::string_view function, std::string_view header,
                         std::string_view origin);

}  // namespace pack_assets
