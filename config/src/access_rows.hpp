#pragma once
// The shape of the permission tables that resolve_access generates at build
// time (access_tables.hpp in the build folder). Texts live in one array,
// kTexts; a row names a run of it.

#include <cstdint>
#include <string_view>

namespace zolva_fenik_config::access_rows {

struct Texts {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct OptionalTexts {
  bool present = false;
  Texts texts;
};

// A manifest and its permissions: kPermissions[first_permission] onwards.
struct ManifestRow {
  std::string_view key;
  Texts default_set;
  std::uint32_t first_permission = 0;
  std::uint32_t permission_count = 0;
};

// Scope lists hold the "url" texts of their entries.
struct PermissionRow {
  std::string_view identifier;
  Texts allowed;
  Texts denied;
  OptionalTexts scope_allow;
  OptionalTexts scope_deny;
};

// One CommandGrant of the command `key`; scope id 0 means none (ids count
// from 1).
struct GrantRow {
  std::string_view key;
  std::uint64_t scope_id = 0;
  Texts windows;
  Texts webviews;
  bool local = true;
  std::string_view remote_url;
};

struct ScopeRow {
  std::uint64_t id = 0;
  Texts allow;
  Texts deny;
};

struct GlobalScopeRow {
  std::string_view component;
  Texts allow;
  Texts deny;
};

}  // namespace zolva_fenik_config::access_rows
