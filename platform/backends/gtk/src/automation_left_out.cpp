/*
 * Builds without automation leave the context untouched and return false to report automation as
 * off.
 */
#include "automation.hpp"

namespace platform::gtk {

bool allow_automation(WebKitWebContext*, std::string, std::function<WebKitWebView*()>) { return false; }

}  // namespace platform::gtk
