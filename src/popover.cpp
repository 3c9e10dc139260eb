#include "popover.hpp"

#include <charconv>
#include <string>
#include <type_traits>
#include <variant>

#include "log.hpp"
#include "platform/positioner.hpp"
#include "platform/thread_check.hpp"

namespace zolva_fenik_lib {
namespace {

std::string_view yes_no(bool value) { return value ? "true" : "false"; }

std::string decimal(std::int32_t value) {
  char digits[12];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value);
  (void)ec;  // twelve characters hold every 32-bit value with its sign
  return std::string(digits, end);
}

// The text in double quotes with quotes, backslashes and control characters
// escaped, so that a failure text holding a line feed still leaves the log
// line whole. Bytes from 0x80 up pass unchanged (UTF-8 stays readable).
std::string debug_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\u{";
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0x0f];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_position(const platform::Result<platform::PhysicalPosition>& position) {
  if (!position) return position.error().text;
  return decimal(position->x) + "," + decimal(position->y);
}

std::string describe_visibility(const platform::Result<bool>& visible) {
  if (!visible) return "Err(" + debug_quoted(visible.error().text) + ")";
  return *visible ? "Ok(true)" : "Ok(false)";
}

// Every event of the tray icon but a double click carries a rectangle to
// record; a double click yields nothing.
const platform::Rect* recorded_rect(const platform::TrayIconEvent& event) {
  return std::visit(
      [](const auto& e) -> const platform::Rect* {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, platform::TrayDoubleClick>) {
          return nullptr;
        } else {
          return &e.rect;
        }
      },
      event);
}

bool is_left_release(const platform::TrayIconEvent& event) {
  const auto* click = std::get_if<platform::TrayClick>(&event);
  return click != nullptr && click->button == platform::MouseButton::Left && click->state == platform::ButtonState::Up;
}

}  // namespace

HideGuard& hide_guard_state(platform::App& app) {
  if (auto* guard = app.try_state<HideGuard>()) return *guard;
  // run() registers it before any event can arrive; an application put
  // together without it gets an empty one rather than a crash. Registered
  // values are never removed, so the reference stays valid.
  app.emplace_state<HideGuard>();
  return *app.try_state<HideGuard>();
}

void show_popover(platform::App& app) {
  const auto window = app.get_webview_window(kPopoverLabel);
  if (!window) {
    log_line(app, "show_popover: no popover window");
    return;
  }

  // Why the window could not be placed is of no use to the user: it is shown
  // where it stands, and the line says only that it did not move.
  bool moved = false;
  if (auto* place = platform::positioner(app)) {
    if (const auto position = place->tray_center_position(*window)) moved = window->set_position(*position).ok();
  }
  const bool shown = window->show().ok();
  const bool focused = window->set_focus().ok();
  const std::string position = describe_position(window->outer_position());
  const std::string visible = describe_visibility(window->is_visible());

  std::string line = "show_popover move=";
  line += yes_no(moved);
  line += " show=";
  line += yes_no(shown);
  line += " focus=";
  line += yes_no(focused);
  line += " pos=";
  line += position;
  line += " visible=";
  line += visible;
  log_line(app, line);
}

void hide_popover(platform::App& app) {
  if (const auto window = app.get_webview_window(kPopoverLabel)) (void)window->hide();
}

void handle_popover_window_event(platform::App& app, platform::Window& window, const platform::WindowEvent& event) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (window.label() != kPopoverLabel) return;

  if (const auto* close = std::get_if<platform::CloseRequested>(&event)) {
    // The page must stay loaded, so the window is never really closed.
    close->prevent_close();
    (void)window.hide();
    return;
  }

  if (const auto* focus = std::get_if<platform::Focused>(&event); focus != nullptr && !focus->focused) {
    // Stamped before the hide: a click on the tray icon that took the focus
    // is released right after, and must find the stamp already there.
    const platform::Instant now = platform::monotonic_now();
    {
      HideGuard& guard = hide_guard_state(app);
      std::lock_guard lock(guard.mutex);
      guard.last_hidden = now;
    }
    (void)window.hide();
    log_line(app, "focus lost -> hidden");
  }
}

void handle_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event) {
  PLATFORM_ASSERT_MAIN_THREAD();
  const platform::Rect* rect = recorded_rect(event);
  if (rect == nullptr) return;
  // The positioner's lock is taken and released inside; it is never held
  // together with the guard's.
  if (auto* place = platform::positioner(app)) place->set_tray_rect(*rect);

  if (!is_left_release(event)) return;

  {
    HideGuard& guard = hide_guard_state(app);
    std::lock_guard lock(guard.mutex);
    if (guard.last_hidden) {
      const auto elapsed = platform::saturating_elapsed(*guard.last_hidden, platform::monotonic_now());
      if (elapsed < kClickAfterFocusLossGrace) {
        log_line(app, "tray click ignored (just hidden by focus loss)");
        return;
      }
    }
  }
  log_line(app, "tray click");

  const auto window = app.get_webview_window(kPopoverLabel);
  if (window) {
    const auto visible = window->is_visible();
    if (visible && *visible) {
      hide_popover(app);
      return;
    }
  }
  show_popover(app);
}

}  // namespace zolva_fenik_lib
