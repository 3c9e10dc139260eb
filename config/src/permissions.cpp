/*
 * Turns the generated row arrays into the one shared AccessTable. Rows name runs of kTexts, which
 * texts and entries expand into strings or scope entries. make_table builds each manifest's
 * default set and permissions, then the resolved grants and the command and global scopes.
 * access_table builds the table on its first call and hands every caller the same pointer.
 */
#include "config/permissions.hpp"

#include <string>
#include <vector>

#include "access_tables.hpp"

namespace zolva_fenik_config {
namespace {

using namespace access_rows;

std::vector<std::string> texts(Texts run) {
  std::vector<std::string> out;
  out.reserve(run.count);
  // A run covers kTexts[first] to kTexts[first + count - 1]; a zero count gives an empty vector.
  for (std::uint32_t i = 0; i < run.count; ++i) out.emplace_back(kTexts[run.first + i]);
  return out;
}

std::vector<platform::ScopeEntry> entries(Texts run) {
  std::vector<platform::ScopeEntry> out;
  out.reserve(run.count);
  for (std::uint32_t i = 0; i < run.count; ++i) out.push_back({std::string(kTexts[run.first + i])});
  return out;
}

// An absent list stays nullopt, which is distinct from a present but empty one.
std::optional<std::vector<platform::ScopeEntry>> entries(OptionalTexts run) {
  if (!run.present) return std::nullopt;
  return entries(run.texts);
}

template <std::size_t N>
platform::GrantMap grants(const std::array<GrantRow, N>& rows) {
  platform::GrantMap map;
  for (const auto& row : rows) {
    platform::CommandGrant grant;
    // Scope id 0 means no scope, so scope_id stays unset; ids from 1 upward are copied.
    if (row.scope_id != 0) grant.scope_id = row.scope_id;
    grant.windows = texts(row.windows);
    grant.webviews = texts(row.webviews);
    if (!row.local) grant.context.remote_url = std::string(row.remote_url);
    // Several rows with the same key append to one list, in row order.
    map[std::string(row.key)].push_back(std::move(grant));
  }
  return map;
}

platform::AccessTable make_table() {
  platform::AccessTable table;
  for (const auto& m : kManifests) {
    auto& manifest = table.manifests[std::string(m.key)];
    manifest.default_set = {"default", "", texts(m.default_set)};
    for (std::uint32_t i = 0; i < m.permission_count; ++i) {
      const auto& p = kPermissions[m.first_permission + i];
      manifest.permissions.emplace(std::string(p.identifier),
                                   platform::Permission{std::string(p.identifier), texts(p.allowed), texts(p.denied),
                                                        entries(p.scope_allow), entries(p.scope_deny)});
    }
  }
  auto& resolved = table.resolved;
  resolved.allowed = grants(kAllowed);
  resolved.denied = grants(kDenied);
  // Command scopes are keyed by the same ids that the grant rows carry in scope_id.
  for (const auto& s : kCommandScopes) resolved.command_scopes[s.id] = {entries(s.allow), entries(s.deny)};
  for (const auto& s : kGlobalScopes) resolved.global_scopes[std::string(s.component)] = {entries(s.allow), entries(s.deny)};
  return table;
}

}  // namespace

std::shared_ptr<const platform::AccessTable> access_table() {
  // A function-local static is initialised once, even under concurrent first calls, so every
  // caller shares the one table.
  static const auto table = std::make_shared<const platform::AccessTable>(make_table());
  return table;
}

std::span<const std::string_view> refused_commands() noexcept { return kRefused; }

}  // namespace zolva_fenik_config
