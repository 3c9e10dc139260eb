// The table compiled into the executable against the folder it was packed
// from: the same files, byte for byte, and the scripts' hashes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "pack_assets/sha256.hpp"
#include "packaged_assets.hpp"
#include "platform/packed_assets.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kDist = ZF_FRONTEND_DIST;

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the build folder by its key.
std::map<std::string, fs::path> built_files() {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) files.emplace("/" + entry.path().lexically_relative(kDist).generic_string(), entry.path());
  }
  return files;
}

// The digest as coreutils computes it, so that the hash is checked against an
// implementation other than the packer's own.
std::vector<std::uint8_t> sha256sum(const fs::path& path) {
  const std::string command = "sha256sum -b '" + path.string() + "'";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) return {};
  char hex[65] = {};
  if (std::fread(hex, 1, 64, pipe.get()) != 64) return {};
  std::vector<std::uint8_t> digest;
  for (int i = 0; i < 64; i += 2) digest.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return digest;
}

const platform::PackedAssets& table() {
  static const std::shared_ptr<const platform::Assets> assets = zolva_fenik_assets::packaged_assets();
  return dynamic_cast<const platform::PackedAssets&>(*assets);
}

TEST(PackagedAssets, HoldsEveryBuiltFileUnderItsKey) {
  const auto files = built_files();
  ASSERT_FALSE(files.empty()) << "no built front end in " << kDist;
  std::vector<std::string> keys;
  for (const auto& file : table().files()) keys.emplace_back(file.key);
  std::vector<std::string> expected;
  for (const auto& [key, path] : files) expected.push_back(key);
  EXPECT_EQ(keys, expected);
}

TEST(PackagedAssets, EveryEntryUnpacksToTheBuiltFileByteForByte) {
  for (const auto& [key, path] : built_files()) {
    SCOPED_TRACE(key);
    const auto bytes = table().get(key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, read_file(path));
  }
}

// WBITS, the first bits of a stream read from the lowest bit: "1" then the
// three bits 101 (17 + 5 = 22).
TEST(PackagedAssets, EveryStreamDeclaresA22BitWindow) {
  for (const auto& file : table().files()) {
    SCOPED_TRACE(std::string(file.key));
    ASSERT_FALSE(file.stream.empty());
    EXPECT_EQ(file.stream[0] & 0x0f, 0x0b);
  }
}

TEST(PackagedAssets, HasOneScriptHashPerScriptMatchingItsSha256) {
  std::vector<std::string> expected;
  for (const auto& [key, path] : built_files()) {
    if (path.extension() != ".js") continue;
    const auto digest = sha256sum(path);
    ASSERT_EQ(digest.size(), 32u) << "sha256sum failed on " << path;
    expected.push_back("'sha256-" + pack_assets::base64(digest) + "'");
  }
  ASSERT_FALSE(expected.empty()) << "the build has no script";
  const auto hashes = table().script_hashes();
  EXPECT_EQ(hashes, expected);
  for (const auto& hash : hashes) EXPECT_EQ(hash.size(), 53u) << hash;
}

// The entry page names its script and style sheet by absolute paths; after a
// rebuild with new hashed names both must still be in the table.
TEST(PackagedAssets, EntryPageNamesFilesTheTableHolds) {
  const auto page = table().get("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string html(page->begin(), page->end());
  const std::regex reference(R"re((?:src|href)="(/assets/index-[A-Za-z0-9_-]{8}\.(?:js|css))")re");
  std::vector<std::string> named;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    named.push_back((*it)[1]);
  }
  ASSERT_EQ(named.size(), 2u) << html;
  for (const auto& key : named) EXPECT_TRUE(table().get(key).has_value()) << key;
}

}  // namespace
