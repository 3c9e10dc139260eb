#include "automation.hpp"

#include <utility>

namespace platform::gtk {
namespace {

struct Automation {
  std::string application_name;
  std::function<WebKitWebView*()> view_for_session;
};

void free_automation(gpointer data, GClosure*) { delete static_cast<Automation*>(data); }

// The answer is transfer full: a view handed over without its own reference
// would be destroyed with the session's, and the page with it.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  WebKitWebView* view = static_cast<Automation*>(data)->view_for_session();
  return view ? WEBKIT_WEB_VIEW(g_object_ref(view)) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto& automation = *static_cast<Automation*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, automation.application_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session may outlive the context's handler: it keeps a copy.
  g_signal_connect_data(session, "create-web-view", G_CALLBACK(on_create_web_view), new Automation(automation),
                        free_automation, GConnectFlags{});
}

}  // namespace

bool allow_automation(WebKitWebContext* context, std::string application_name,
                      std::function<WebKitWebView*()> view_for_session) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started),
                        new Automation{std::move(application_name), std::move(view_for_session)}, free_automation,
                        GConnectFlags{});
  return true;
}

}  // namespace platform::gtk
