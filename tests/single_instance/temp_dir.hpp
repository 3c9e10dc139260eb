#pragma once

#include "../common/temp_dir.hpp"

namespace si_test {
using test_support::TempDir;
}  // namespace si_test
