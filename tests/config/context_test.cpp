/*
 * Checks the record that generated_context builds from an asset source. The record must carry the
 * product identity, the app settings with the popover as its only window, the package information,
 * the decoded default window icon and the very asset object it was given. A null asset source must
 * give an error with a reason. context_thread_main must give a record with the same identifier and
 * the same asset object.
 */
#include "config/context.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "config/icons.hpp"
#include "config/identity.hpp"
#include "config/page_settings.hpp"

namespace {

TEST(GeneratedContext, HoldsIdentitySettingsPackageInfoIconAndTheAssets) {
  auto assets = std::make_shared<const platform::EmptyAssets>();
  const auto context = zolva_fenik_config::generated_context(assets);
  ASSERT_TRUE(context) << context.error().text;

  EXPECT_EQ(context->config.product_name, "Zolva Fenik");
  EXPECT_EQ(context->config.version, "1.0.0");
  EXPECT_EQ(context->config.identifier, "com.zolva.fenik");
  ASSERT_EQ(context->config.app.windows.size(), 1u);
  EXPECT_EQ(context->config.app.windows[0].label, "popover");
  // Compared against a fresh app_settings() call, so the two must agree without the test naming
  // any security values.
  EXPECT_EQ(context->config.app.security, zolva_fenik_config::app_settings().security);
  EXPECT_TRUE(context->config.app.macos_private_api);

  // Compares pointers rather than contents: the context must share the caller's asset object, not
  // hold a copy of it.
  EXPECT_EQ(context->assets.get(), assets.get());
  ASSERT_TRUE(context->default_window_icon);
  EXPECT_EQ(*context->default_window_icon, zolva_fenik_config::default_window_icon());

  EXPECT_EQ(context->package_info.name, "Zolva Fenik");
  EXPECT_EQ(context->package_info.version, (platform::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(context->package_info.package_name, "zolva-fenik");
}

TEST(GeneratedContext, WithoutAssetsIsAnError) {
  const auto context = zolva_fenik_config::generated_context(nullptr);
  ASSERT_FALSE(context);
  // The error must say why, not just be empty.
  EXPECT_FALSE(context.error().text.empty());
}

TEST(ContextThreadMain, GivesTheSameRecord) {
  auto assets = std::make_shared<const platform::EmptyAssets>();
  const auto context = zolva_fenik_config::context_thread_main(assets);
  ASSERT_TRUE(context) << context.error().text;
  EXPECT_EQ(context->config.identifier, "com.zolva.fenik");
  EXPECT_EQ(context->assets.get(), assets.get());
}

}  // namespace
