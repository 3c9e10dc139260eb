#pragma once
// Who the application is, and what it reports about itself to the framework
// and its components.

#include <string_view>

#include "platform/config.hpp"
#include "platform/result.hpp"

namespace zolva_fenik_config {

inline constexpr std::string_view kProductName = "Zolva Fenik";
inline constexpr std::string_view kVersion = "1.0.0";
// Names the data and log folders, and signs the executable.
inline constexpr std::string_view kIdentifier = "com.zolva.fenik";

inline constexpr std::string_view kAuthors = "Zolva";
inline constexpr std::string_view kDescription = "Zolva Fenik: a menu bar pet that watches public tenders for you";
inline constexpr std::string_view kPackageName = "zolva-fenik";

// Any thread. The package information with its version parsed from
// `version_text`; a text that is not a semantic version is an error that
// names it.
platform::Result<platform::PackageInfo> package_info(std::string_view version_text = kVersion);

}  // namespace zolva_fenik_config
