#pragma once
// How the build tools write what they generate.

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/result.hpp"

namespace build_tools {

// Written beside the target and renamed over it, so that an interrupted build
// never leaves half a source file behind.
inline platform::Status write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return platform::fail("cannot create " + temporary.string());
    out << text;
    out.close();
    if (!out) return platform::fail("cannot write " + temporary.string());
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) return platform::fail("cannot rename " + temporary.string() + " to " + path.string() + ": " + error.message());
  return {};
}

}  // namespace build_tools
