#pragma once
// The front end as the executable carries it: generated at build time from
// the front end's build folder.

#include <memory>

#include "platform/assets.hpp"

namespace zolva_fenik_assets {

// Any thread. The one table of the page's files, made on first use.
std::shared_ptr<const platform::Assets> packaged_assets();

}  // namespace zolva_fenik_assets
