#pragma once
// The configuration record the application is built from. There is no
// configuration file: the record is made from constants compiled in.

#include <memory>

#include "platform/assets.hpp"
#include "platform/config.hpp"
#include "platform/result.hpp"

namespace zolva_fenik_config {

// Any thread; called once per process, on the configuration thread. Builds
// the record: identity, the window list and page settings, the package
// information and the default window icon, with `assets` (the packaged front-end files) as its asset provider. Fails only
// when a constant does not parse, or when no asset table is handed in.
platform::Result<platform::Context> generated_context(std::shared_ptr<const platform::Assets> assets);

// The body of the configuration thread: the record for `assets`, nothing else.
platform::Result<platform::Context> context_thread_main(std::shared_ptr<const platform::Assets> assets);

}  // namespace zolva_fenik_config
