#pragma once
// Resolves the capability against the manifests into the table the
// executable carries.

#include <string>
#include <vector>

#include "permission_files.hpp"
#include "platform/access.hpp"
#include "platform/result.hpp"

namespace resolve_access {

struct Resolution {
  platform::ResolvedAccess access;
  // Command keys that some manifest offers and the capability does not allow,
  // in key order.
  std::vector<std::string> refused;
};

// "plugin:" + component + "|" + command, where the component is the
// manifest key without a leading "core:".
std::string command_key(std::string_view manifest_key, std::string_view command);

// Expands every granted identifier (a set stands for its members, in order;
// "component:identifier" names a permission or set of another manifest),
// then, permission by permission: one without commands adds its URL lists to
// its component's global scope; one with commands and URL lists (its own plus
// the capability's additions) takes the next scope id; each allowed or denied
// command gets a grant carrying that id and the capability's windows, web
// views and execution contexts. An identifier that names nothing, a set that
// contains itself, and a default set naming nothing are errors.
platform::Result<Resolution> resolve(const Manifests& manifests, const Capability& capability);

}  // namespace resolve_access
