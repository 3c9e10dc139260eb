#pragma once
// The context menus that pages create and pop up. A page's menu stays a list
// of items here until the page frees it; the backend only sees it while it
// is up, and the answer names the chosen item so that its action runs in the
// page (never in the tray menu's hook). A menu freed while it is up is
// closed first.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.hpp"
#include "platform/invoke.hpp"

namespace platform {

class PageMenus {
 public:
  // A menu may hold this many entries in all, submenus included, nested this
  // deep: enough for any real menu, and a bound on what a page can make the
  // native side build.
  static constexpr std::size_t kMaxEntries = 500;
  static constexpr std::size_t kMaxDepth = 8;

  // Main thread. Answers "plugin:menu|new", "plugin:menu|popup" and
  // "plugin:resources|close"; returns whether it took the call.
  bool handle(Backend& backend, std::string_view component, std::string_view command, Invoke& call);

 private:
  void create(Invoke& call);
  void popup(Backend& backend, Invoke& call);
  void close(Backend& backend, Invoke& call);

  struct Up {
    std::string window_label;
    unsigned count = 0;  // popups of the menu not yet answered
  };

  std::map<std::uint64_t, std::vector<ContextMenuItem>> menus_;
  // The menus that are up, by rid; shared with the answers that end them.
  std::shared_ptr<std::map<std::uint64_t, Up>> up_ = std::make_shared<std::map<std::uint64_t, Up>>();
  std::uint64_t next_rid_ = 1;
};

}  // namespace platform
