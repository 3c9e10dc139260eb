#pragma once
// Packing one file's bytes for the asset table.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace pack_assets {

// The window every stream of the table declares: 22 bits (4 MiB).
inline constexpr int kWindowBits = 22;
// The densest setting: packing runs once per build, unpacking at every load.
inline constexpr int kQuality = 11;

// One complete brotli stream holding `bytes`.
platform::Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes);

}  // namespace pack_assets
