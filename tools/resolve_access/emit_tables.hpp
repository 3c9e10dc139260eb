#pragma once
// Writes the resolved permission data as C++: constexpr rows of the shapes in
// config/src/access_rows.hpp, which the configuration turns into the
// application's AccessTable.

#include <string>

#include "permission_files.hpp"
#include "resolve.hpp"

namespace resolve_access {

// The text of the generated header.
std::string emit_tables(const Manifests& manifests, const Resolution& resolution);

}  // namespace resolve_access
