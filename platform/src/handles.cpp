/*
 * Handles that let any thread drive windows, menu items and tray icons: each of their backend
 * calls is handed to call_on_main on the event loop and runs against the backend object there. A
 * Window can outlive its backend: mark_destroyed drops impl_ on the main thread, and from then on
 * each forwarded call fails with a text naming the window's label instead of reaching the backend.
 * mark_destroyed and destroyed do not hop threads; they require the caller to be on the main
 * thread already.
 */
#include "platform/handles.hpp"

#include <utility>

namespace platform {

// --- Window ----------------------------------------------------------------

Window::Window(std::string label, EventLoop& loop, std::unique_ptr<WindowBackend> impl)
    : label_(std::move(label)), loop_(loop), impl_(std::move(impl)) {}

// The impl_ check runs inside the main-thread lambda, the same thread on which mark_destroyed
// resets impl_, so the check and the backend call see the same state.
template <class F>
auto Window::with_impl(F&& f) -> std::invoke_result_t<F&, WindowBackend&> {
  return call_on_main(loop_, [this, &f]() -> std::invoke_result_t<F&, WindowBackend&> {
    // fail converts to whichever Result or Status the wrapped call returns, so every wrapper below
    // reports a destroyed window the same way.
    if (!impl_) return fail("window \"" + label_ + "\" was destroyed");
    return f(*impl_);
  });
}

Result<std::optional<Monitor>> Window::current_monitor() {
  return with_impl([](WindowBackend& w) { return w.current_monitor(); });
}
Result<PhysicalSize> Window::outer_size() {
  return with_impl([](WindowBackend& w) { return w.outer_size(); });
}
Result<PhysicalPosition> Window::outer_position() {
  return with_impl([](WindowBackend& w) { return w.outer_position(); });
}
Status Window::set_position(PhysicalPosition position) {
  return with_impl([position](WindowBackend& w) { return w.set_position(position); });
}
Status Window::show() {
  return with_impl([](WindowBackend& w) { return w.show(); });
}
Status Window::hide() {
  return with_impl([](WindowBackend& w) { return w.hide(); });
}
Status Window::set_focus() {
  return with_impl([](WindowBackend& w) { return w.set_focus(); });
}
Result<bool> Window::is_visible() {
  return with_impl([](WindowBackend& w) { return w.is_visible(); });
}
Status Window::emit(std::string_view event, std::string_view payload_json) {
  return with_impl([event, payload_json](WindowBackend& w) { return w.emit(event, payload_json); });
}

// Main thread only: impl_ is only read by with_impl's lambdas on that thread, so this reset needs
// no lock.
void Window::mark_destroyed() {
  PLATFORM_ASSERT_MAIN_THREAD();
  impl_.reset();
}

bool Window::destroyed() const {
  PLATFORM_ASSERT_MAIN_THREAD();
  return impl_ == nullptr;
}

// --- MenuItem ----------------------------------------------------------------

MenuItem::MenuItem(EventLoop& loop, std::shared_ptr<MenuItemBackend> impl) : loop_(loop), impl_(std::move(impl)) {}

Status MenuItem::set_enabled(bool enabled) {
  // Unlike Window, there is no destroyed state here: impl_ is dereferenced as it is.
  return call_on_main(loop_, [&] { return impl_->set_enabled(enabled); });
}

Status MenuItem::set_text(std::string text) {
  return call_on_main(loop_, [&] { return impl_->set_text(std::move(text)); });
}

// --- TrayIcon ----------------------------------------------------------------

TrayIcon::TrayIcon(std::string id, EventLoop& loop, std::unique_ptr<TrayBackend> impl)
    : id_(std::move(id)), loop_(loop), impl_(std::move(impl)) {}

Status TrayIcon::set_icon(Image image, bool as_template) {
  return call_on_main(loop_, [&] { return impl_->set_icon(std::move(image), as_template); });
}

Status TrayIcon::set_title(std::optional<std::string> title) {
  return call_on_main(loop_, [&] { return impl_->set_title(std::move(title)); });
}

Result<std::optional<Rect>> TrayIcon::rect() {
  return call_on_main(loop_, [&] { return impl_->rect(); });
}

}  // namespace platform
