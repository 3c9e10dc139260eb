#pragma once

#include "../common/temp_dir.hpp"

namespace upd_test {
using test_support::TempDir;
}  // namespace upd_test
