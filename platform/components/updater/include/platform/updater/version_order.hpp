#pragma once
// The precedence of semantic versions: numbers first, then a pre-release
// before its release, identifier by identifier; build metadata is ignored.

#include <compare>

#include "platform/config.hpp"

namespace platform {

// Any thread.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace platform
