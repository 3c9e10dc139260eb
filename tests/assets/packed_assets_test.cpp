// Lookup by exact key and unpacking, over a small table made here.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pack_assets/brotli_compress.hpp"
#include "platform/packed_assets.hpp"

namespace {

// Copies the text's chars into bytes, for comparison with unpacked results.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A failed compression is recorded through EXPECT, but an empty stream is still returned so the
// fixture can finish building.
std::vector<std::uint8_t> packed(std::string_view text) {
  auto stream = pack_assets::brotli_compress(bytes_of(text));
  EXPECT_TRUE(stream.ok());
  return stream.ok() ? *stream : std::vector<std::uint8_t>{};
}

class PackedAssetsTest : public ::testing::Test {
 protected:
  // The streams are declared before files_ and assets_. Members are initialized in declaration
  // order, so each stream is already built when the table refers to it.
  std::vector<std::uint8_t> css_ = packed("body{margin:0}");
  std::vector<std::uint8_t> html_ = packed("<!doctype html>");
  std::vector<std::uint8_t> empty_ = packed("");
  // Keys are listed in byte order, as pack_folder produces them.
  std::array<platform::PackedFile, 3> files_{{
      {"/assets/a.css", css_},
      {"/empty.txt", empty_},
      {"/index.html", html_},
  }};
  std::array<std::string_view, 1> hashes_{"'sha256-x'"};
  platform::PackedAssets assets_{files_, hashes_};
};

TEST_F(PackedAssetsTest, FindsEachKeyExactly) {
  EXPECT_EQ(assets_.get("/index.html"), bytes_of("<!doctype html>"));
  EXPECT_EQ(assets_.get("/assets/a.css"), bytes_of("body{margin:0}"));
  // An empty file unpacks to an empty vector, which is a held value and not the absent result.
  EXPECT_EQ(assets_.get("/empty.txt"), std::vector<std::uint8_t>{});
  EXPECT_EQ(assets_.script_hashes(), std::vector<std::string>{"'sha256-x'"});
}

TEST_F(PackedAssetsTest, AnswersNothingForAnyOtherKey) {
  // Each key is a near miss of a held key: no leading slash, other case, trailing slash, a prefix,
  // a folder, a query string or a dot segment. None may match.
  for (std::string_view key : {"index.html", "/INDEX.HTML", "/index.html/", "/index", "/assets/", "/", "",
                               "/assets/a.css?v=1", "/./index.html", "/zzz"}) {
    SCOPED_TRACE(std::string(key));
    EXPECT_FALSE(assets_.get(key).has_value());
  }
  // unpack, unlike get, says why there is no result.
  const auto missing = assets_.unpack("/nope.js");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "no packaged file /nope.js");
}

TEST_F(PackedAssetsTest, AnEmptyTableHoldsNothing) {
  // A table built from two empty spans answers every lookup with nothing.
  const platform::PackedAssets none({}, {});
  EXPECT_FALSE(none.get("/index.html").has_value());
  EXPECT_TRUE(none.script_hashes().empty());
}

TEST(BrotliDecompress, UnpacksWhatNeedsManyTimesTheInitialBuffer) {
  const std::string text(1 << 20, 'a');  // packs to a few bytes: the buffer must grow many times
  auto stream = pack_assets::brotli_compress(bytes_of(text));
  ASSERT_TRUE(stream.ok());
  const auto bytes = platform::brotli_decompress(*stream);
  ASSERT_TRUE(bytes.ok()) << bytes.error().text;
  EXPECT_EQ(*bytes, bytes_of(text));
}

TEST(BrotliDecompress, RefusesDamagedStreams) {
  // The text repeats itself, so its stream is long enough that cutting it in half leaves a partial
  // stream.
  const auto good = packed("the page's one style sheet, repeated: the page's one style sheet");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
    const char* error_start;
  };
  auto truncated = good;
  // Keeping half the bytes drops the stream's end, so decoding runs out of input.
  truncated.resize(good.size() / 2);
  auto trailing = good;
  // A single zero byte after a complete stream must be reported, not ignored.
  trailing.push_back(0);
  const std::vector<Case> cases{
      {"empty", {}, "the brotli stream ends"},
      {"cut in half", truncated, "the brotli stream ends"},
      {"followed by a byte", trailing, "1 bytes follow the end"},
      {"garbage", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, "corrupt brotli stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = platform::brotli_decompress(c.stream);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().text.starts_with(c.error_start)) << result.error().text;
  }
}

TEST(PackedAssetsUnpack, NamesTheKeyOfAStreamThatDoesNotUnpack) {
  // Three 0xff bytes, as in the garbage case, are not a valid stream.
  const std::array<std::uint8_t, 3> broken{0xff, 0xff, 0xff};
  const std::array<platform::PackedFile, 1> files{{{"/broken.js", broken}}};
  const platform::PackedAssets assets(files, {});
  const auto result = assets.unpack("/broken.js");
  ASSERT_FALSE(result.ok());
  // The decoder's error is prefixed with the key, so the failing file can be found.
  EXPECT_TRUE(result.error().text.starts_with("packaged file /broken.js: ")) << result.error().text;
  // get reports the same broken stream only as an absent value.
  EXPECT_FALSE(assets.get("/broken.js").has_value());
}

}  // namespace
