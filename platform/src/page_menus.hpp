#pragma once
// The context menus that pages create and pop up. A page's menu stays a list
// of items here until the page frees it; the backend only sees it while it
// is up, and the answer names the chosen item so that its action runs in the
// page (never in the tray menu's hook).

#include <cstdint>
#include <map>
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
  void close(Invoke& call);

  std::map<std::uint64_t, std::vector<ContextMenuItem>> menus_;
  std::uint64_t next_rid_ = 1;
};

}  // namespace platform
