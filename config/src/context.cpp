/*
 * Assembles the configuration record from compiled-in pieces: identity constants, page settings,
 * the build, bundle and plugin JSON, the package information, the window icon and the shared
 * permission table. context_thread_main only forwards to generated_context.
 */
#include "config/context.hpp"

#include <string>
#include <utility>

#include "config/component_settings.hpp"
#include "config/icons.hpp"
#include "config/identity.hpp"
#include "config/page_settings.hpp"
#include "config/permissions.hpp"
#include "config/settings.hpp"

namespace zolva_fenik_config {

platform::Result<platform::Context> generated_context(std::shared_ptr<const platform::Assets> assets) {
  // A null provider is refused before any other work, so no record is made without one.
  if (!assets) return platform::fail("the configuration record needs the packaged front-end files, and none were given");

  platform::AppConfig config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.app = app_settings();
  config.build = build_values();
  config.bundle = bundle_values();
  config.plugins = plugin_config(kSettings);

  // The only other failure is parsing kVersion, and its error is passed on unchanged.
  auto package = package_info(kVersion);
  if (!package) return package.error();

  platform::Context context;
  context.config = std::move(config);
  context.assets = std::move(assets);
  context.default_window_icon = default_window_icon();
  context.package_info = std::move(package).value();
  context.access = access_table();
  return context;
}

platform::Result<platform::Context> context_thread_main(std::shared_ptr<const platform::Assets> assets) {
  return generated_context(std::move(assets));
}

}  // namespace zolva_fenik_config
