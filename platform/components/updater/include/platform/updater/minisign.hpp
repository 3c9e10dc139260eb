#pragma once
// Minisign public keys and signatures, checked with Ed25519 (libsodium).
//
// A signature file has four lines: an untrusted comment, the signature line
// (base64 of the algorithm "ED" or "Ed", the 8-byte key id and the 64-byte
// signature), "trusted comment: " and its text, and the global signature
// (base64 of 64 bytes, over the signature followed by the trusted comment's
// text). "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file itself.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm {
  Prehashed,  // "ED"
  Legacy,     // "Ed"
};

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Any thread. Accepts the key line itself, the text of a public-key file, or
// the base64 of that file's text (the form a configuration carries on one
// line).
Result<PublicKey> parse_public_key(std::string_view text);

// Any thread. Accepts the text of a signature file or its base64.
Result<Signature> parse_signature(std::string_view text);

// Any thread. The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// Any thread. Checks, in this order, that the key ids match, that the
// signature covers `message`, and that the global signature covers the
// trusted comment. The error says which of them failed.
Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> message);

// Any thread. Like verify, over the whole content of the open file `fd`, read
// from its start with pread (the file offset is left alone). A prehashed
// signature streams the file; a legacy one needs all of it in memory.
Status verify_file(const PublicKey& key, const Signature& signature, int fd);

}  // namespace platform::minisign
