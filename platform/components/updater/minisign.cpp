/*
 * Parses minisign public keys and signatures in the forms a configuration or feed may carry, and
 * checks them with libsodium's Ed25519. The parse entry points tell a multi-line file from a
 * one-line base64 form, decode once more when the text is base64, and hand the lines to a stricter
 * per-format parser. verify and verify_file run the same three checks in the same order: key id,
 * then the signature over the message (or over its BLAKE2b-512 hash for the prehashed algorithm),
 * then the global signature over the trusted comment. Each parse and verify call first makes sure
 * libsodium is initialised.
 */
#include "platform/updater/minisign.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two algorithm bytes, an 8-byte key id and a 32-byte Ed25519 key make 42 bytes.
constexpr std::size_t kKeyLineBytes = 2 + 8 + 32;
// Two algorithm bytes, an 8-byte key id and a 64-byte signature make 74 bytes.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;

// libsodium picks its implementations once; sodium_init is safe to call again
// but not from two threads at once.
Status ensure_sodium() {
  static std::once_flag once;
  static int result = -1;
  std::call_once(once, [] { result = sodium_init(); });
  if (result < 0) return fail("libsodium could not be initialised");
  return {};
}

std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Splits on '\n' and drops one trailing '\r' per line, so CRLF text reads like LF text. A final
// newline adds no empty last line, because the loop stops once the text is used up. Blank lines in
// the middle are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Strict base64 (the standard alphabet with padding), the whole text or
// nothing.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // The buffer is sized for the most bytes the text could hold (3 for every 4 characters, plus
  // slack), and the decoded length trims it afterwards.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so whitespace inside fails. end must reach the text's end, so
  // anything after valid base64 also rejects the whole text.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

Result<PublicKey> parse_key_line(std::string_view line) {
  const auto bytes = decode_base64(line);
  if (!bytes) return fail("the public key line is not base64: \"" + std::string(line) + "\"");
  if (bytes->size() != kKeyLineBytes) {
    return fail("the public key line holds " + std::to_string(bytes->size()) + " bytes instead of " +
                std::to_string(kKeyLineBytes));
  }
  // "Ed" is the only key algorithm accepted.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("the public key is not an Ed25519 minisign key");
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes->data() + 2 + key.key_id.size(), key.key.size());
  return key;
}

// Blank lines and untrusted comments are skipped, and exactly one other line must remain.
Result<PublicKey> parse_key_file(std::string_view text) {
  std::optional<std::string_view> key_line;
  for (auto line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.starts_with(kUntrustedPrefix)) continue;
    if (key_line) return fail("the public key file holds more than one key line");
    key_line = line;
  }
  if (!key_line) return fail("the public key file holds no key line");
  return parse_key_line(*key_line);
}

Result<Signature> parse_signature_file(std::string_view text) {
  // Trimming first keeps leading and trailing blank lines out of the count of 4.
  auto lines = lines_of(trim(text));
  if (lines.size() != 4) {
    return fail("a minisign signature has 4 lines, this one has " + std::to_string(lines.size()));
  }
  if (!lines[0].starts_with(kUntrustedPrefix)) return fail("the signature's first line is not an untrusted comment");
  const auto signature_line = decode_base64(trim(lines[1]));
  if (!signature_line) return fail("the signature line is not base64");
  if (signature_line->size() != kSignatureLineBytes) {
    return fail("the signature line holds " + std::to_string(signature_line->size()) + " bytes instead of " +
                std::to_string(kSignatureLineBytes));
  }
  Signature signature;
  const auto* bytes = signature_line->data();
  if (bytes[0] == 'E' && bytes[1] == 'D') {
    signature.algorithm = Algorithm::Prehashed;
  } else if (bytes[0] == 'E' && bytes[1] == 'd') {
    signature.algorithm = Algorithm::Legacy;
  } else {
    return fail("the signature's algorithm is neither \"ED\" nor \"Ed\"");
  }
  std::memcpy(signature.key_id.data(), bytes + 2, signature.key_id.size());
  std::memcpy(signature.signature.data(), bytes + 2 + signature.key_id.size(), signature.signature.size());
  if (!lines[2].starts_with(kTrustedPrefix)) return fail("the signature's third line is not a trusted comment");
  // The comment is kept byte for byte after the prefix, because the global signature covers
  // exactly these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = decode_base64(trim(lines[3]));
  if (!global || global->size() != signature.global_signature.size()) {
    return fail("the trusted comment's signature is not 64 bytes of base64");
  }
  std::memcpy(signature.global_signature.data(), global->data(), global->size());
  return signature;
}

Status check_key_id(const PublicKey& key, const Signature& signature) {
  if (key.key_id == signature.key_id) return {};
  return fail("the signature was made with another key (key id " + key_id_text(signature.key_id) +
              ", the trusted key is " + key_id_text(key.key_id) + ")");
}

Status check_signed_bytes(const PublicKey& key, const Signature& signature, const std::uint8_t* bytes,
                          std::size_t size) {
  if (crypto_sign_verify_detached(signature.signature.data(), bytes, size, key.key.data()) != 0) {
    return fail("the signature does not match the file (the file was altered or another file was signed)");
  }
  return {};
}

Status check_trusted_comment(const PublicKey& key, const Signature& signature) {
  // The covered bytes are the 64 signature bytes followed by the comment text, so a 10-character
  // comment gives 74 bytes.
  std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
  covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(),
                                  key.key.data()) != 0) {
    return fail("the trusted comment's signature does not verify (the comment \"" + signature.trusted_comment +
                "\" was altered)");
  }
  return {};
}

// pread at an explicit offset leaves the file offset alone. EINTR is retried, and got is 0 at end
// of file.
Status read_at(int fd, std::uint8_t* into, std::size_t size, off_t offset, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::pread(fd, into, size, offset);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return fail(std::string("reading the signed file failed: ") + std::strerror(errno));
  }
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  if (auto status = ensure_sodium(); !status) return status.error();
  text = trim(text);
  // Text containing a newline is taken as a key file. Otherwise it must be base64: 42 decoded
  // bytes are a key line, and any other size must decode to text with a newline, which is then
  // taken as a key file.
  if (text.find('\n') != std::string_view::npos) return parse_key_file(text);
  const auto bytes = decode_base64(text);
  if (!bytes) return fail("the public key is not base64: \"" + std::string(text) + "\"");
  // parse_key_line decodes the same text again from base64.
  if (bytes->size() == kKeyLineBytes) return parse_key_line(text);
  const std::string_view file(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (file.find('\n') == std::string_view::npos) {
    return fail("the public key is " + std::to_string(bytes->size()) +
                " bytes of base64, neither a key line nor a public key file");
  }
  return parse_key_file(file);
}

Result<Signature> parse_signature(std::string_view text) {
  if (auto status = ensure_sodium(); !status) return status.error();
  text = trim(text);
  // A newline means the signature file itself. Otherwise the text must be the base64 of that file.
  if (text.find('\n') != std::string_view::npos) return parse_signature_file(text);
  const auto bytes = decode_base64(text);
  if (!bytes) return fail("the signature is neither a minisign signature file nor its base64");
  return parse_signature_file(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The id is read from its last byte to its first and leading zeros are dropped, so an id whose
// first byte is 0x2A and whose other bytes are 0 reads "2A".
std::string key_id_text(const KeyId& id) {
  // minisign prints the id as a little-endian number, in hex without
  // leading zeros, so that the text matches the comments it writes.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += digits[*it >> 4];
    text += digits[*it & 0x0f];
  }
  const auto first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message) {
  if (auto status = ensure_sodium(); !status) return status;
  if (auto status = check_key_id(key, signature); !status) return status;
  if (signature.algorithm == Algorithm::Prehashed) {
    // crypto_generichash_BYTES_MAX is 64, the BLAKE2b-512 length the prehashed algorithm signs.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
    if (auto status = check_signed_bytes(key, signature, hash.data(), hash.size()); !status) return status;
  } else {
    if (auto status = check_signed_bytes(key, signature, message.data(), message.size()); !status) return status;
  }
  return check_trusted_comment(key, signature);
}

Status verify_file(const PublicKey& key, const Signature& signature, int fd) {
  if (auto status = ensure_sodium(); !status) return status;
  if (auto status = check_key_id(key, signature); !status) return status;
  // The file is read in 64 KiB chunks from offset 0, whatever the descriptor's current offset.
  std::vector<std::uint8_t> chunk(1 << 16);
  off_t offset = 0;
  if (signature.algorithm == Algorithm::Prehashed) {
    crypto_generichash_state state;
    // The hash is unkeyed and set to its longest output, matching the 64-byte hash that verify
    // computes in one call.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    for (;;) {
      std::size_t got = 0;
      if (auto status = read_at(fd, chunk.data(), chunk.size(), offset, got); !status) return status;
      // A read of 0 bytes is end of file and ends the hash.
      if (got == 0) break;
      crypto_generichash_update(&state, chunk.data(), got);
      offset += static_cast<off_t>(got);
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    if (auto status = check_signed_bytes(key, signature, hash.data(), hash.size()); !status) return status;
  } else {
    // The legacy algorithm signs the raw bytes, so the whole file is gathered in memory before one
    // check.
    std::vector<std::uint8_t> whole;
    for (;;) {
      std::size_t got = 0;
      if (auto status = read_at(fd, chunk.data(), chunk.size(), offset, got); !status) return status;
      if (got == 0) break;
      whole.insert(whole.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
      offset += static_cast<off_t>(got);
    }
    if (auto status = check_signed_bytes(key, signature, whole.data(), whole.size()); !status) return status;
  }
  return check_trusted_comment(key, signature);
}

}  // namespace platform::minisign
