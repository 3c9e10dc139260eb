#pragma once
// SHA-256 (FIPS 180-4) and the content-security hash text made from it. Small
// enough to carry here rather than pull a cryptography library into the build
// for one digest per script.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pack_assets {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) noexcept;

// Standard base64 (RFC 4648) with "=" padding.
std::string base64(std::span<const std::uint8_t> bytes);

// "'sha256-" + base64 of the digest + "'": 53 characters.
std::string script_hash(std::span<const std::uint8_t> bytes);

}  // namespace pack_assets
