/*
 * Builds the package information from the identity constants and a version text parsed as a
 * semantic version.
 */
#include "config/identity.hpp"

#include <string>
#include <utility>

namespace zolva_fenik_config {

platform::Result<platform::PackageInfo> package_info(std::string_view version_text) {
  auto version = platform::parse_semver(version_text);
  // A failed parse returns before any field is set, so a partial PackageInfo is never returned.
  if (!version) {
    return platform::fail("the version \"" + std::string(version_text) + "\" of " + std::string(kProductName) +
                          " is not a semantic version: " + version.error().text);
  }
  platform::PackageInfo info;
  info.name = kProductName;
  info.version = std::move(version).value();
  info.authors = kAuthors;
  info.description = kDescription;
  info.package_name = kPackageName;
  return info;
}

}  // namespace zolva_fenik_config
