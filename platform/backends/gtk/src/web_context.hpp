#pragma once
// The one web context that every web view shares: its data store in the
// application data folder, the app:// scheme that serves the packaged
// assets and takes the pages' commands, and the scripts injected at
// document start.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/config.hpp"

namespace platform::gtk {

using Poster = std::function<bool(std::function<void()>)>;

struct WebContextOptions {
  std::shared_ptr<const Assets> assets;
  SecurityConfig security;
  // Web storage and caches live here.
  std::filesystem::path data_dir;
  BackendEvents* events = nullptr;
  // Posts to the main thread; replies from other threads go through it.
  Poster post;
  // A WebDriver session may drive the first web view (see automation.hpp).
  bool automation = false;
  // How the application names itself to such a session.
  std::string application_name;
};

struct ViewLabels {
  std::string window;
  std::string webview;
};

// Main thread.
class WebContext {
 public:
  explicit WebContext(WebContextOptions options);
  ~WebContext();
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  void add_user_script(const std::string& source);

  // A web view for the window; it reaches the commands under `labels` until
  // it is forgotten.
  WebKitWebView* create_web_view(const WindowConfig& config, ViewLabels labels);
  void forget_web_view(WebKitWebView* view);

  struct State;  // private to the implementation

 private:
  std::shared_ptr<State> state_;
  WebKitWebContext* context_ = nullptr;
  // Added to every web view's content manager, present and future. Each web
  // view has a manager of its own, so that its script messages are known to
  // come from it.
  std::vector<WebKitUserScript*> scripts_;
};

}  // namespace platform::gtk
