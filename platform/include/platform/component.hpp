#pragma once
// A platform component: set up in registration order while the application
// is built, offered the page's commands "plugin:{name}|{command}" after the
// permission check, and shown every run event.

#include <string>
#include <string_view>
#include <vector>

#include "platform/events.hpp"
#include "platform/invoke.hpp"
#include "platform/result.hpp"

namespace platform {

class App;

class Component {
 public:
  virtual ~Component() = default;

  virtual std::string_view name() const noexcept = 0;

  // Main thread, once, while the application is built: before the backend
  // is initialised (no display is open yet) and before any window exists.
  // An error stops the build.
  virtual Status setup(App& app) { (void)app; return {}; }

  // Main thread. `command` is the part after "plugin:{name}|". Returns
  // whether the component took the call (and so answers it).
  virtual bool handle_command(App& app, std::string_view command, Invoke& call) {
    (void)app; (void)command; (void)call;
    return false;
  }

  // Main thread.
  virtual void on_run_event(App& app, const RunEvent& event) { (void)app; (void)event; }

  // Scripts this component adds to every page at document start.
  virtual std::vector<std::string> page_scripts() const { return {}; }
};

}  // namespace platform
