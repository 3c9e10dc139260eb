#pragma once
// The colour template tray icons are drawn in. It changes while the
// application runs, as the panel's tone does; every tray icon follows it
// and draws its template image again. Main thread.

#include <cstddef>
#include <functional>
#include <map>

#include "platform/gtk/tray_pixmap.hpp"
#include "platform/thread_check.hpp"

namespace platform::gtk {

class TemplateTint {
 public:
  using Follower = std::function<void(Rgb)>;

  explicit TemplateTint(Rgb colour) : colour_(colour) {}

  Rgb colour() const {
    PLATFORM_ASSERT_MAIN_THREAD();
    return colour_;
  }

  // Tells every follower of a change.
  void set(Rgb colour) {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (colour == colour_) return;
    colour_ = colour;
    // A copy: a follower may stop following meanwhile.
    const auto followers = followers_;
    for (const auto& [id, follower] : followers) follower(colour);
  }

  // Returns the id that stops it.
  std::size_t follow(Follower follower) {
    PLATFORM_ASSERT_MAIN_THREAD();
    followers_.emplace(++last_id_, std::move(follower));
    return last_id_;
  }

  void unfollow(std::size_t id) {
    PLATFORM_ASSERT_MAIN_THREAD();
    followers_.erase(id);
  }

 private:
  Rgb colour_;
  std::map<std::size_t, Follower> followers_;
  std::size_t last_id_ = 0;
};

}  // namespace platform::gtk
