#pragma once
// WebDriver sessions (WebKitWebDriver) driving the application's own page.
// A session has full control of the page, so only builds made for tests
// carry it: CMake compiles automation.cpp into those and
// automation_left_out.cpp into every other.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace platform::gtk {

// Main thread, before `context` loads anything. Allows automation on the
// context and answers each session's request for a web view with the view
// that `view_for_session` returns (none: the session gets no view). Returns
// whether automation is on; the web views must then be created as
// controlled by automation. Where the build leaves automation out it does
// nothing and returns false.
bool allow_automation(WebKitWebContext* context, std::string application_name,
                      std::function<WebKitWebView*()> view_for_session);

}  // namespace platform::gtk
