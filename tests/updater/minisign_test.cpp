/*
 * Checks the minisign reader and verifier against keys and signatures made by the minisign program
 * itself. The suite fixture makes two key pairs once and signs one file three ways. Each test
 * parses those texts with parse_public_key and parse_signature. It then hands the parsed key and
 * signature to verify, for bytes in memory, or to verify_file, for an open descriptor. Tests edit
 * either the signature text before parsing or the parsed structures after it, and expect both the
 * outcome and particular words in the error text.
 */
#include "platform/updater/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "files.hpp"
#include "minisign_tool.hpp"
#include "temp_dir.hpp"

namespace {

namespace ms = platform::minisign;
using upd_test::SignatureForm;

// Views the string's bytes without copying, so the span is usable only while `text` lives and is
// unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Returns the second line of a public-key file, the key line after the comment: for "untrusted
// comment: x\nabc\n" it returns "abc". With no newline at all, npos + 1 wraps to 0 and the text is
// taken from its start.
std::string key_line_of(const std::string& public_text) {
  const auto start = public_text.find('\n') + 1;
  return public_text.substr(start, public_text.find('\n', start) - start);
}

// Replaces line `index` (from 0) of a signature file's text.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
  // A final newline ends the loop without adding an empty line. The rejoined text always ends in a
  // newline, even when the input did not, and `at` throws when the text has too few lines.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines.at(index) = line;
  std::string joined;
  for (const auto& l : lines) joined += l + "\n";
  return joined;
}

// Two keys and one signed file, made once for the suite.
class Minisign : public ::testing::Test {
 protected:
  // Runs the minisign program, and make_key_pair throws when that fails. Every test shares these
  // texts, and both trusted-key signatures cover the same file and trusted comment.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<upd_test::TempDir>();
    trusted_ = upd_test::make_key_pair(folder_->path(), "trusted");
    other_ = upd_test::make_key_pair(folder_->path(), "other");
    file_ = folder_->path() / "package";
    // 19 bytes of script followed by 100000 'x', 100019 bytes in all.
    content_ = "#!/bin/sh\necho new\n" + std::string(100000, 'x');
    upd_test::write_file(file_, content_);
    prehashed_ = upd_test::sign_file(trusted_, file_, "timestamp:1 file:package", SignatureForm::Prehashed);
    legacy_ = upd_test::sign_file(trusted_, file_, "timestamp:1 file:package", SignatureForm::Legacy);
    by_other_ = upd_test::sign_file(other_, file_, "timestamp:1 file:package", SignatureForm::Prehashed);
  }
  static void TearDownTestSuite() { folder_.reset(); }

  // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void.
  static ms::PublicKey trusted_key() {
    auto key = ms::parse_public_key(trusted_.public_text);
    EXPECT_TRUE(key.ok()) << key.error().text;
    return *key;
  }
  static ms::Signature signature(const std::string& text) {
    auto parsed = ms::parse_signature(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error().text;
    return *parsed;
  }

  static std::unique_ptr<upd_test::TempDir> folder_;
  static upd_test::KeyPair trusted_;
  static upd_test::KeyPair other_;
  static std::filesystem::path file_;
  static std::string content_;
  static std::string prehashed_;
  static std::string legacy_;
  static std::string by_other_;
};

std::unique_ptr<upd_test::TempDir> Minisign::folder_;
upd_test::KeyPair Minisign::trusted_;
upd_test::KeyPair Minisign::other_;
std::filesystem::path Minisign::file_;
std::string Minisign::content_;
std::string Minisign::prehashed_;
std::string Minisign::legacy_;
std::string Minisign::by_other_;

TEST_F(Minisign, PublicKeyReadsTheSameFromEachForm) {
  const auto from_file = trusted_key();
  // Three spellings of one key: the bare key line, the whole file as one base64 string, and the
  // key line with leading spaces and a trailing newline.
  const std::string forms[] = {key_line_of(trusted_.public_text), upd_test::base64(trusted_.public_text),
                               "  " + key_line_of(trusted_.public_text) + "\n"};
  for (const auto& form : forms) {
    auto key = ms::parse_public_key(form);
    ASSERT_TRUE(key.ok()) << form << ": " << key.error().text;
    EXPECT_EQ(key->key_id, from_file.key_id) << form;
    EXPECT_EQ(key->key, from_file.key) << form;
  }
  // The comment minisign writes names the key id the way we print it.
  EXPECT_NE(trusted_.public_text.find(ms::key_id_text(from_file.key_id)), std::string::npos) << trusted_.public_text;
}

TEST_F(Minisign, MalformedPublicKeysAreRefused) {
  const std::string line = key_line_of(trusted_.public_text);
  // A public key decodes to 42 bytes: a two-byte algorithm tag, an eight-byte key id and a 32-byte
  // Ed25519 key. So 43 bytes and a wrong tag are each refused, as are a file with two key lines
  // and a file with none.
  const std::string cases[] = {
      "",
      "not base64 at all!",
      line.substr(0, line.size() - 4),              // too short
      upd_test::base64("Ed" + std::string(41, 'k')), // one byte too many
      upd_test::base64("XY" + std::string(40, 'k')), // not an Ed25519 key
      "untrusted comment: x\n" + line + "\n" + line + "\n",
      "untrusted comment: only a comment\n",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(ms::parse_public_key(text).ok()) << "accepted: \"" << text << "\"";
  }
}

TEST_F(Minisign, BothSignatureFormsVerify) {
  const auto key = trusted_key();
  for (const auto* text : {&prehashed_, &legacy_}) {
    const auto sig = signature(*text);
    EXPECT_EQ(sig.trusted_comment, "timestamp:1 file:package");
    auto status = ms::verify(key, sig, bytes_of(content_));
    EXPECT_TRUE(status.ok()) << status.error().text;
    // The descriptor is closed right after verify_file and before its result is checked.
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto from_file = ms::verify_file(key, sig, fd);
    ::close(fd);
    EXPECT_TRUE(from_file.ok()) << from_file.error().text;
  }
  // Only the parsed algorithm tells the two forms apart; their trusted comments are equal.
  EXPECT_EQ(signature(prehashed_).algorithm, ms::Algorithm::Prehashed);
  EXPECT_EQ(signature(legacy_).algorithm, ms::Algorithm::Legacy);
  // The form a feed carries: the whole file as one base64 line.
  auto from_base64 = ms::parse_signature(upd_test::base64(prehashed_));
  ASSERT_TRUE(from_base64.ok()) << from_base64.error().text;
  EXPECT_EQ(from_base64->signature, signature(prehashed_).signature);
}

TEST_F(Minisign, RefusalsSayWhatFailed) {
  const auto key = trusted_key();
  std::string flipped = content_;
  // The middle index is 100019 / 2 = 50009, an 'x'. Flipping bit 0 makes it 'y', so the length
  // stays the same and only the content differs.
  flipped[flipped.size() / 2] ^= 0x01;
  // Another key's signature relabelled with the trusted key's id must still
  // fail on the signature itself.
  auto relabelled = signature(by_other_);
  relabelled.key_id = key.key_id;
  auto edited_comment = signature(prehashed_);
  edited_comment.trusted_comment = "timestamp:1 file:package-2";

  struct Case {
    const char* name;
    ms::Signature signature;
    std::string message;
    const char* expected_text;
  };
  // Each case fails for its own reason. The error must name that reason and must also contain the
  // word "signature".
  const Case cases[] = {
      {"flipped byte, prehashed", signature(prehashed_), flipped, "does not match the file"},
      {"flipped byte, legacy", signature(legacy_), flipped, "does not match the file"},
      {"another key", signature(by_other_), content_, "made with another key"},
      {"another key under the trusted id", relabelled, content_, "does not match the file"},
      {"edited trusted comment", edited_comment, content_, "trusted comment's signature does not verify"},
      {"signature of another file", signature(prehashed_), "#!/bin/sh\necho other\n", "does not match the file"},
  };
  for (const auto& c : cases) {
    auto status = ms::verify(key, c.signature, bytes_of(c.message));
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_NE(status.error().text.find(c.expected_text), std::string::npos) << c.name << ": " << status.error().text;
    EXPECT_NE(status.error().text.find("signature"), std::string::npos) << c.name << ": " << status.error().text;
  }
}

TEST_F(Minisign, AnEditedCommentLineIsCaughtFromTheFileText) {
  // Index 2 is the trusted-comment line. Parsing accepts the edited text, so only verify can catch
  // it, and its error quotes the comment it received.
  const auto edited = with_line(prehashed_, 2, "trusted comment: timestamp:2 file:package");
  auto status = ms::verify(trusted_key(), signature(edited), bytes_of(content_));
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().text.find("timestamp:2"), std::string::npos) << status.error().text;
}

TEST_F(Minisign, MalformedSignaturesAreRefused) {
  // The signature file's second line, the base64 signature.
  const auto signature_line = [&] {
    const auto start = prehashed_.find('\n') + 1;
    return prehashed_.substr(start, prehashed_.find('\n', start) - start);
  }();
  std::string unknown_algorithm = signature_line;
  // Changing the second base64 character changes the first two decoded bytes, which hold the
  // algorithm tag.
  unknown_algorithm[1] = 'X';  // the tag "ED" becomes "Et"
  // Cases: empty, not base64, an unmarked first line, a garbled, shortened or unknown-algorithm
  // signature line, a third line without the trusted prefix, a bad global signature, and a file
  // missing its last line.
  const std::string cases[] = {
      "",
      "not base64!",
      with_line(prehashed_, 0, "a comment that is not marked"),
      with_line(prehashed_, 1, "%%%%"),
      with_line(prehashed_, 1, signature_line.substr(0, 40)),
      with_line(prehashed_, 1, unknown_algorithm),
      with_line(prehashed_, 2, "comment: not trusted"),
      with_line(prehashed_, 3, "AAAA"),
      prehashed_.substr(0, prehashed_.rfind('\n', prehashed_.size() - 2)),  // three lines
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(ms::parse_signature(text).ok()) << "accepted: \"" << text << "\"";
  }
}

}  // namespace
