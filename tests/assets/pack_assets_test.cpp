// The packer's parts: the digest, the base64 text, and packing a folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "pack_assets/pack_folder.hpp"
#include "pack_assets/sha256.hpp"
#include "platform/packed_assets.hpp"

namespace {

namespace fs = std::filesystem;

// Copies each char of the text into a byte, so inputs can be written as string literals, including
// ones with bytes above 0x7f.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Formats bytes as lowercase hex, two digits per byte with the high half first. For example 0xba
// gives kDigits[11] then kDigits[10], which is "ba", matching how the expected digests are
// written.
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The FIPS 180-4 examples, and lengths on both sides of the point where the
// padding needs a second block.
TEST(Sha256, MatchesKnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // A 55-byte message plus the 0x80 marker and the 8-byte length fills exactly 64 bytes, one
  // block. At 64 bytes the padding spills into a second block, and the million-byte case runs
  // through many blocks.
  const std::vector<Case> cases{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Traces by length rather than text, so the million-byte input is never printed on failure.
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(hex(pack_assets::sha256(bytes_of(c.input))), c.digest);
  }
}

TEST(Base64, MatchesTheStandardExamples) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(pack_assets::base64(bytes_of(input)), expected) << input;
}

TEST(ScriptHash, IsTheQuotedSha256InBase64) {
  // The digest of "abc" is 32 bytes, which base64 turns into 44 characters ending in one '='. The
  // result is put after the sha256- prefix and wrapped in single quotes.
  EXPECT_EQ(pack_assets::script_hash(bytes_of("abc")), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

class PackFolderTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX inside the array itself and returns null on failure. The ASSERT
  // then stops the test before root_ would be left empty.
  void SetUp() override {
    char name[] = "/tmp/pack_assets_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& relative, std::string_view text) {
    // Parent folders are made first, so a nested key such as assets/deep/x.json can be written in
    // one call.
    fs::create_directories((root_ / relative).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // pack_folder reads the file.
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }

  fs::path root_;
};

TEST_F(PackFolderTest, PacksEveryFileSortedWithHashesOfScriptsOnly) {
  write("index.html", "<!doctype html>");
  write("assets/index-b.js", "console.log(2)");
  write("assets/index-a.js", "console.log(1)");
  write("assets/index-a.css", "");
  write("assets/deep/x.json", "{}");
  write("logo.svg", "<svg/>");
  // The name ends in .txt, so the file must be packed but not counted as a script.
  write("notes.js.txt", "not a script");

  auto packed = pack_assets::pack_folder(root_);
  ASSERT_TRUE(packed.ok()) << packed.error().text;
  std::vector<std::string> keys;
  for (const auto& file : packed->files) keys.push_back(file.key);
  // Keys gain a leading slash and sort by byte, so "/assets/deep" comes before "/assets/index"
  // because 'd' is below 'i'. The empty style sheet is still packed.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/deep/x.json", "/assets/index-a.css", "/assets/index-a.js",
                                            "/assets/index-b.js", "/index.html", "/logo.svg", "/notes.js.txt"}));
  // Hashes follow key order, so index-a.js comes first although it was written second. Only the
  // two .js files are hashed.
  EXPECT_EQ(packed->script_hashes, (std::vector<std::string>{pack_assets::script_hash(bytes_of("console.log(1)")),
                                                             pack_assets::script_hash(bytes_of("console.log(2)"))}));
  for (const auto& file : packed->files) {
    SCOPED_TRACE(file.key);
    const auto bytes = platform::brotli_decompress(file.stream);
    ASSERT_TRUE(bytes.ok());
    // Each stream must unpack to exactly the size recorded beside it.
    EXPECT_EQ(bytes->size(), file.unpacked_size);
  }
}

TEST_F(PackFolderTest, RefusesAPathThatIsNotAFolder) {
  write("file", "x");
  // A regular file and a path that does not exist get the same refusal.
  for (const fs::path& path : {root_ / "file", root_ / "missing"}) {
    const auto packed = pack_assets::pack_folder(path);
    ASSERT_FALSE(packed.ok());
    EXPECT_EQ(packed.error().text, path.string() + " is not a folder");
  }
}

TEST(TableSource, QuotesKeysAndNamesTheFunction) {
  pack_assets::PackedFolder packed;
  packed.files.push_back({"/a \"b\"\\c\n\xc3\xa9.js", 1, {0x0b, 0x00}});
  packed.script_hashes.push_back("'sha256-x'");
  // The qualified name is split at its last "::": the part before it becomes the namespace and the
  // last part becomes the function name.
  const std::string source = pack_assets::table_source(packed, "ns::inner::tables", "tables.hpp", "dist");
  // The key must appear with quote, backslash, newline and non-ASCII bytes as three-digit octal
  // escapes, followed by the name of the first file's stream array.
  EXPECT_NE(source.find(R"("/a \042b\042\134c\012\303\251.js", kFile0)"), std::string::npos) << source;
  EXPECT_NE(source.find("namespace ns::inner {"), std::string::npos);
  EXPECT_NE(source.find("std::shared_ptr<const platform::Assets> tables() {"), std::string::npos);
  EXPECT_NE(source.find("#include \"tables.hpp\""), std::string::npos);
}

}  // namespace
