// The components' page scripts reach the backend before any web view
// exists, in the components' order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/notification.hpp"
#include "platform/opener.hpp"

namespace {

// The headless backend, recording the scripts and when windows come.
class ScriptRecordingBackend final : public platform::Backend {
 public:
  // Holds "window <label>" and "script <first line>" in call order; the tests compare this order.
  std::vector<std::string> log;

  // Every override except add_page_script forwards to the headless backend, so the app builds as
  // it normally would.
  platform::EventLoop& loop() override { return inner_.loop(); }
  platform::Status init(platform::BackendEvents& events, const platform::Context& context) override {
    return inner_.init(events, context);
  }
  platform::Status set_activation_policy(platform::ActivationPolicy policy) override {
    return inner_.set_activation_policy(policy);
  }
  platform::Result<std::unique_ptr<platform::WindowBackend>> create_window(const platform::WindowConfig& config) override {
    // Logged before forwarding, so the log shows where the window came relative to the scripts.
    log.push_back("window " + config.label);
    return inner_.create_window(config);
  }
  platform::Result<std::shared_ptr<platform::MenuItemBackend>> create_menu_item(
      const platform::MenuItemSpec& spec) override {
    return inner_.create_menu_item(spec);
  }
  platform::Result<std::shared_ptr<platform::MenuBackend>> create_menu(
      const std::vector<platform::MenuEntry>& entries) override {
    return inner_.create_menu(entries);
  }
  platform::Result<std::unique_ptr<platform::TrayBackend>> create_tray(const platform::TrayIconSpec& spec) override {
    return inner_.create_tray(spec);
  }
  platform::Result<platform::PhysicalPoint> cursor_position() override { return inner_.cursor_position(); }
  platform::Result<std::vector<platform::Monitor>> monitors() override { return inner_.monitors(); }
  platform::Result<std::optional<platform::ScreenArea>> work_area(const platform::Monitor& monitor) override {
    return inner_.work_area(monitor);
  }
  platform::Status add_page_script(std::string source) override {
    // Only the first line is kept; with no newline, find gives npos and substr keeps the whole
    // source.
    log.push_back("script " + source.substr(0, source.find('\n')));
    // The script is logged first and never reaches the inner backend; with refuse set, the call
    // fails after logging.
    if (refuse) return platform::fail("no web context");
    return {};
  }

  bool refuse = false;

 private:
  platform::headless::HeadlessBackend inner_;
};

platform::Context popover_context() {
  platform::Context context;
  // One window, labelled "popover", is enough for the build to create a window after the scripts.
  context.config.identifier = "com.example.page-scripts";
  platform::WindowConfig popover;
  popover.label = "popover";
  context.config.app.windows.push_back(popover);
  return context;
}

TEST(PageScripts, ComponentsScriptsGoInBeforeTheFirstWindowInTheirOrder) {
  auto backend = std::make_unique<ScriptRecordingBackend>();
  auto* recorded = backend.get();
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Opener>([](std::string_view) { return platform::Status(); }));
  builder.component(std::make_unique<platform::Notification>());
  auto app = builder.build(popover_context(), std::move(backend));
  ASSERT_TRUE(app.ok()) << app.error().text;
  // The Opener's script comes before the Notification's because that is the order they were added
  // to the builder, and both come before the popover window. The second script's first line begins
  // with "(".
  EXPECT_EQ(recorded->log, (std::vector<std::string>{
                               "script // Clicks on outgoing links open in the user's browser or mail program",
                               "script (// The standard `Notification` object for pages in the shell, backed by the",
                               "window popover",
                           }));
}

TEST(PageScripts, AScriptTheBackendRefusesStopsTheBuild) {
  auto backend = std::make_unique<ScriptRecordingBackend>();
  backend->refuse = true;
  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Opener>([](std::string_view) { return platform::Status(); }));
  auto app = builder.build(popover_context(), std::move(backend));
  ASSERT_FALSE(app.ok());
  // The error names the component and adds the backend's message after a colon.
  EXPECT_EQ(app.error().text, "adding the page script of component \"opener\" failed: no web context");
}

}  // namespace
