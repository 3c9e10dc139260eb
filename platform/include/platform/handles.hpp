#pragma once
// Handles of windows, tray icons and menu items. Any thread: a call from
// another thread is carried out on the main thread and waits for its answer.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.hpp"

namespace platform {

class Window {
 public:
  Window(std::string label, EventLoop& loop, std::unique_ptr<WindowBackend> impl);

  const std::string& label() const noexcept { return label_; }

  Result<std::optional<Monitor>> current_monitor();
  Result<PhysicalSize> outer_size();
  Result<PhysicalPosition> outer_position();
  Status set_position(PhysicalPosition position);
  Status show();
  Status hide();
  Status set_focus();
  Result<bool> is_visible();
  Status emit(std::string_view event, std::string_view payload_json);

  // Main thread. Drops the backend window; later calls fail.
  void mark_destroyed();
  bool destroyed() const;

 private:
  template <class F>
  auto with_impl(F&& f) -> std::invoke_result_t<F&, WindowBackend&>;

  std::string label_;
  EventLoop& loop_;
  std::unique_ptr<WindowBackend> impl_;  // touched on the main thread only
};

class MenuItem {
 public:
  MenuItem(EventLoop& loop, std::shared_ptr<MenuItemBackend> impl);

  const std::string& id() const noexcept { return impl_->id(); }
  Status set_enabled(bool enabled);
  Status set_text(std::string text);

  const std::shared_ptr<MenuItemBackend>& backend() const noexcept { return impl_; }

 private:
  EventLoop& loop_;
  std::shared_ptr<MenuItemBackend> impl_;
};

class Menu {
 public:
  explicit Menu(std::shared_ptr<MenuBackend> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<MenuBackend>& backend() const noexcept { return impl_; }

 private:
  std::shared_ptr<MenuBackend> impl_;
};

class TrayIcon {
 public:
  TrayIcon(std::string id, EventLoop& loop, std::unique_ptr<TrayBackend> impl);

  const std::string& id() const noexcept { return id_; }
  Status set_icon(Image image, bool as_template);
  Status set_title(std::optional<std::string> title);
  Result<std::optional<Rect>> rect();

 private:
  std::string id_;
  EventLoop& loop_;
  std::unique_ptr<TrayBackend> impl_;
};

}  // namespace platform
