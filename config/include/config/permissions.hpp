#pragma once
// The permission data compiled into the executable: the components'
// manifests and the table resolved from the capability at build time (the
// sources are config/permissions/*.json and config/capability.json).

#include <memory>
#include <span>
#include <string_view>

#include "platform/access.hpp"

namespace zolva_fenik_config {

// Any thread. The manifests and the resolved table, made from the compiled-in
// rows on first use; every call shares the one table.
std::shared_ptr<const platform::AccessTable> access_table();

// Any thread. The command keys that the manifests offer and the capability
// does not grant, in key order.
std::span<const std::string_view> refused_commands() noexcept;

}  // namespace zolva_fenik_config
