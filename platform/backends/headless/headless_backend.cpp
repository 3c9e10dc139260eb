/*
 * An in-memory backend that records what the platform layer asks of windows, trays and menu items
 * so tests can read it back and drive events in. One shared State holds the work-queue loop,
 * records keyed by window label, tray id and item id, scripted failures per Op, and the single
 * pending context-menu callback. Each window, tray and menu item handle holds a shared_ptr to
 * State plus its own record, so records stay readable through window(), tray() and menu_item()
 * after the handle is gone. Operations check the scripted failure for their Op before touching the
 * records they manage. Injection helpers forward to the BackendEvents given to init() and do
 * nothing before it.
 */
#include "platform/headless/headless_backend.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace platform::headless {
namespace {

// A queue of work for the main thread; run() blocks on it until an exit
// request, run_pending() drains it for tests that step the loop themselves.
class HeadlessLoop final : public EventLoop {
 public:
  // Records the constructing thread as the main thread, so the loop must be built on the thread
  // that will call run() and run_pending().
  HeadlessLoop() { mark_main_thread(); }

  // Returns false once run() has finished, telling the caller the work will never run; the notify
  // wakes run() if it is waiting.
  bool post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    queue_.push_back(std::move(work));
    wake_.notify_one();
    return true;
  }

  // Only the first code is kept: request_exit(3) then request_exit(5) makes run() return 3, and
  // both calls return true until run() ends.
  bool request_exit(int code) override {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    if (!exit_code_) exit_code_ = code;
    wake_.notify_one();
    return true;
  }

  // on_ready runs before the mutex is taken, so it may post or request an exit itself; an exit
  // requested there ends the loop before any queued work runs.
  int run(std::function<void()> on_ready) override {
    PLATFORM_ASSERT_MAIN_THREAD();
    if (on_ready) on_ready();
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return exit_code_.has_value() || !queue_.empty(); });
      // An exit request wins over queued work; whatever is still queued is dropped below, not run.
      if (exit_code_) break;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      // The mutex is released while work runs so the work, or other threads, can post more without
      // deadlocking on the non-recursive mutex.
      lock.unlock();
      work();
      // Destroys the callable and its captures before the mutex is retaken, so a capture whose
      // destructor posts does not deadlock.
      work = nullptr;
      lock.lock();
    }
    // Set under the lock, so every post() or request_exit() from now on returns false.
    ended_ = true;
    const int code = *exit_code_;
    // Dropping the queued work releases threads that wait for its answer.
    auto dropped = std::move(queue_);
    lock.unlock();
    // Cleared after unlocking, so destructors of dropped work may call post(), which now returns
    // false, without deadlocking.
    dropped.clear();
    return code;
  }

  // Runs work until the queue is empty, including work posted by earlier items in this same call,
  // and returns how many ran; it never waits and ignores exit requests.
  std::size_t run_pending() {
    PLATFORM_ASSERT_MAIN_THREAD();
    std::size_t count = 0;
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return count;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
      ++count;
    }
  }

  // Lets a test that steps the loop with run_pending() see a requested exit without calling run().
  std::optional<int> exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

 private:
  // Mutable so the const exit_code() can lock it.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  // Never reset, so a loop whose run() has returned stays closed for good.
  bool ended_ = false;
};

}  // namespace

// Shared by the backend and every handle it creates, so changes made through a handle are visible
// through the backend's inspection methods.
struct HeadlessBackend::State {
  HeadlessLoop loop;
  BackendEvents* events = nullptr;
  // A scripted failure stays in effect for every call of its Op until cleared.
  std::map<Op, std::string> failures;
  // Starts with one monitor whose scale factor create_window applies; set_monitors replaces the
  // list.
  std::vector<Monitor> monitors{Monitor{"headless-0", {0, 0}, {2880, 1800}, 2.0}};
  std::map<std::string, ScreenArea, std::less<>> work_areas;  // by monitor name
  // Counts every work_area call, failed ones included, because it is bumped before the failure
  // check.
  std::size_t work_area_queries = 0;
  // Setting this to nullopt through set_cursor makes cursor_position fail.
  std::optional<PhysicalPoint> cursor = PhysicalPoint{0, 0};
  std::optional<ActivationPolicy> policy;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;
  std::map<std::string, std::shared_ptr<TrayState>, std::less<>> trays;
  std::map<std::string, std::shared_ptr<MenuItemState>, std::less<>> items;
  std::optional<ContextMenuPopup> last_context_menu;
  // Non-empty exactly while a popup is open; context_menu_open() tests this.
  std::function<void(std::optional<std::string>)> context_menu_done;

  std::optional<Error> failure(Op op) const {
    auto it = failures.find(op);
    if (it == failures.end()) return std::nullopt;
    return Error{it->second};
  }

  // Only the popup belonging to this window is closed; std::exchange clears the callback before
  // calling it, so a callback that opens another popup or closes again sees none open.
  void close_context_menus(std::string_view window_label) {
    if (!context_menu_done || !last_context_menu || last_context_menu->window_label != window_label) return;
    std::exchange(context_menu_done, nullptr)(std::nullopt);
  }
};

namespace {

using State = HeadlessBackend::State;

class HeadlessWindow final : public WindowBackend {
 public:
  HeadlessWindow(std::shared_ptr<State> state, std::shared_ptr<WindowState> window)
      : state_(std::move(state)), w_(std::move(window)) {}

  Result<std::optional<Monitor>> current_monitor() override {
    if (auto e = state_->failure(Op::CurrentMonitor)) return *e;
    // An index left out of range after set_monitors shrinks the list yields an empty optional, not
    // an error.
    if (!w_->monitor || *w_->monitor >= state_->monitors.size()) return std::optional<Monitor>();
    return std::optional<Monitor>(state_->monitors[*w_->monitor]);
  }
  Result<PhysicalSize> outer_size() override {
    if (auto e = state_->failure(Op::OuterSize)) return *e;
    return w_->outer_size;
  }
  Result<PhysicalPosition> outer_position() override {
    if (auto e = state_->failure(Op::OuterPosition)) return *e;
    return w_->position;
  }
  Status set_position(PhysicalPosition position) override {
    if (auto e = state_->failure(Op::SetPosition)) return *e;
    w_->position = position;
    return {};
  }
  Status show() override {
    if (auto e = state_->failure(Op::Show)) return *e;
    w_->visible = true;
    return {};
  }
  Status hide() override {
    if (auto e = state_->failure(Op::Hide)) return *e;
    // Hiding dismisses this window's open context menu with nullopt and also drops focus.
    state_->close_context_menus(w_->config.label);
    w_->visible = false;
    w_->focused = false;
    return {};
  }
  Status set_focus() override {
    if (auto e = state_->failure(Op::SetFocus)) return *e;
    // Gaining focus dismisses this window's open context menu, as a real popup would close.
    state_->close_context_menus(w_->config.label);
    w_->focused = true;
    return {};
  }
  Result<bool> is_visible() override {
    if (auto e = state_->failure(Op::IsVisible)) return *e;
    return w_->visible;
  }
  Status emit(std::string_view event, std::string_view payload_json) override {
    if (auto e = state_->failure(Op::Emit)) return *e;
    // Events are appended in call order for tests to read from the window record.
    w_->events.emplace_back(std::string(event), std::string(payload_json));
    return {};
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<WindowState> w_;
};

class HeadlessMenuItem final : public MenuItemBackend {
 public:
  HeadlessMenuItem(std::shared_ptr<State> state, std::shared_ptr<MenuItemState> item)
      : state_(std::move(state)), item_(std::move(item)) {}
  // Reads the id with no failure check, which create_menu relies on.
  const std::string& id() const override { return item_->id; }
  Status set_enabled(bool enabled) override {
    if (auto e = state_->failure(Op::MenuSetEnabled)) return *e;
    item_->enabled = enabled;
    return {};
  }
  Status set_text(std::string text) override {
    if (auto e = state_->failure(Op::MenuSetText)) return *e;
    item_->text = std::move(text);
    return {};
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<MenuItemState> item_;
};

// Only carries the menu record, so create_tray can recover it through dynamic_cast.
class HeadlessMenu final : public MenuBackend {
 public:
  explicit HeadlessMenu(std::shared_ptr<MenuState> state) : menu(std::move(state)) {}
  std::shared_ptr<MenuState> menu;
};

class HeadlessTray final : public TrayBackend {
 public:
  HeadlessTray(std::shared_ptr<State> state, std::shared_ptr<TrayState> tray)
      : state_(std::move(state)), tray_(std::move(tray)) {}
  Status set_icon(Image image, bool as_template) override {
    if (auto e = state_->failure(Op::TraySetIcon)) return *e;
    // Checked after the scripted failure; icon_updates counts only changes that succeed.
    if (image.width == 0 || image.height == 0) return fail("an icon needs at least one pixel");
    tray_->icon = std::move(image);
    tray_->icon_is_template = as_template;
    ++tray_->icon_updates;
    return {};
  }
  // Passing nullopt clears the title.
  Status set_title(std::optional<std::string> title) override {
    if (auto e = state_->failure(Op::TraySetTitle)) return *e;
    tray_->title = std::move(title);
    return {};
  }
  Result<std::optional<Rect>> rect() override {
    if (auto e = state_->failure(Op::TrayRect)) return *e;
    return tray_->rect;
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<TrayState> tray_;
};

}  // namespace

HeadlessBackend::HeadlessBackend() : state_(std::make_shared<State>()) {}
HeadlessBackend::~HeadlessBackend() = default;

EventLoop& HeadlessBackend::loop() { return state_->loop; }

Status HeadlessBackend::init(BackendEvents& events, const Context&) {
  if (auto e = state_->failure(Op::Init)) return *e;
  state_->events = &events;
  return {};
}

Status HeadlessBackend::set_activation_policy(ActivationPolicy policy) {
  if (auto e = state_->failure(Op::ActivationPolicy)) return *e;
  state_->policy = policy;
  return {};
}

// Example: width 800, height 600 on a scale 2.0 monitor gives an outer size of 1600x1200; the cast
// truncates, so 801 at scale 1.5 gives 1201. With no monitors the logical size is used unscaled
// and no monitor is set.
Result<std::unique_ptr<WindowBackend>> HeadlessBackend::create_window(const WindowConfig& config) {
  if (auto e = state_->failure(Op::CreateWindow)) return *e;
  auto w = std::make_shared<WindowState>();
  w->config = config;
  w->visible = config.visible;
  // A window only starts focused if it also starts visible.
  w->focused = config.visible && config.focus;
  // The window lands on the first monitor, sized by its scale factor.
  if (!state_->monitors.empty()) {
    w->monitor = 0;
    const double scale = state_->monitors[0].scale_factor;
    w->outer_size = {static_cast<std::uint32_t>(config.width * scale), static_cast<std::uint32_t>(config.height * scale)};
  } else {
    w->outer_size = {static_cast<std::uint32_t>(config.width), static_cast<std::uint32_t>(config.height)};
  }
  // A repeated label replaces the earlier record in the map, while the earlier handle keeps
  // writing to its own record.
  state_->windows[config.label] = w;
  return std::unique_ptr<WindowBackend>(std::make_unique<HeadlessWindow>(state_, w));
}

Result<std::shared_ptr<MenuItemBackend>> HeadlessBackend::create_menu_item(const MenuItemSpec& spec) {
  if (auto e = state_->failure(Op::CreateMenuItem)) return *e;
  // A repeated id replaces the earlier record in the map, just as windows do.
  auto item = std::make_shared<MenuItemState>(MenuItemState{spec.id, spec.text, spec.enabled, spec.accelerator});
  state_->items[spec.id] = item;
  return std::shared_ptr<MenuItemBackend>(std::make_shared<HeadlessMenuItem>(state_, item));
}

// Records each item entry as its id and any other entry as an empty string; menus are not kept in
// State and are reachable only through a tray.
Result<std::shared_ptr<MenuBackend>> HeadlessBackend::create_menu(const std::vector<MenuEntry>& entries) {
  if (auto e = state_->failure(Op::CreateMenu)) return *e;
  auto menu = std::make_shared<MenuState>();
  for (const auto& entry : entries) {
    if (const auto* item = std::get_if<std::shared_ptr<MenuItemBackend>>(&entry)) {
      menu->entries.push_back((*item)->id());
    } else {
      menu->entries.emplace_back();
    }
  }
  return std::shared_ptr<MenuBackend>(std::make_shared<HeadlessMenu>(menu));
}

Result<std::unique_ptr<TrayBackend>> HeadlessBackend::create_tray(const TrayIconSpec& spec) {
  if (auto e = state_->failure(Op::CreateTray)) return *e;
  auto tray = std::make_shared<TrayState>();
  tray->id = spec.id;
  tray->icon = spec.icon;
  tray->icon_is_template = spec.icon_is_template;
  tray->tooltip = spec.tooltip;
  // A null menu or one from another backend leaves the tray without a menu.
  if (auto* menu = dynamic_cast<HeadlessMenu*>(spec.menu.get())) tray->menu = menu->menu;
  tray->menu_on_left_click = spec.menu_on_left_click;
  state_->trays[spec.id] = tray;
  return std::unique_ptr<TrayBackend>(std::make_unique<HeadlessTray>(state_, tray));
}

Result<PhysicalPoint> HeadlessBackend::cursor_position() {
  if (auto e = state_->failure(Op::CursorPosition)) return *e;
  if (!state_->cursor) return fail("the pointer position is not available");
  return *state_->cursor;
}

Result<std::vector<Monitor>> HeadlessBackend::monitors() {
  if (auto e = state_->failure(Op::Monitors)) return *e;
  return state_->monitors;
}

// A monitor with no work area set yields an empty optional, not an error; lookup is by name only.
Result<std::optional<ScreenArea>> HeadlessBackend::work_area(const Monitor& monitor) {
  ++state_->work_area_queries;
  if (auto e = state_->failure(Op::WorkArea)) return *e;
  auto it = state_->work_areas.find(monitor.name);
  if (it == state_->work_areas.end()) return std::optional<ScreenArea>();
  return std::optional<ScreenArea>(it->second);
}

// Answers nullopt at once for an unknown, destroyed or hidden window. Otherwise the callback is
// stored, not called, until choose_context_menu_item, hide, set_focus or close_context_menus ends
// the popup.
void HeadlessBackend::popup_context_menu(std::string_view window_label, const std::vector<ContextMenuItem>& items,
                                         std::optional<LogicalPosition> at,
                                         std::function<void(std::optional<std::string> chosen)> done) {
  PLATFORM_ASSERT_MAIN_THREAD();
  const auto window = state_->windows.find(window_label);
  if (window == state_->windows.end() || window->second->destroyed || !window->second->visible) {
    done(std::nullopt);
    return;
  }
  (void)choose_context_menu_item(std::nullopt);
  state_->last_context_menu = ContextMenuPopup{std::string(window_label), items, at};
  state_->context_menu_done = std::move(done);
}

void HeadlessBackend::close_context_menus(std::string_view window_label) {
  PLATFORM_ASSERT_MAIN_THREAD();
  state_->close_context_menus(window_label);
}

// The record outlives the popup; use context_menu_open() to tell whether it is still open.
const std::optional<ContextMenuPopup>& HeadlessBackend::last_context_menu() const { return state_->last_context_menu; }

bool HeadlessBackend::context_menu_open() const { return static_cast<bool>(state_->context_menu_done); }

// Returns false when no popup is open; the id is passed on unchecked against the popup's items,
// and nullopt means dismissal.
bool HeadlessBackend::choose_context_menu_item(std::optional<std::string> id) {
  PLATFORM_ASSERT_MAIN_THREAD();
  auto done = std::exchange(state_->context_menu_done, nullptr);
  if (!done) return false;
  done(std::move(id));
  return true;
}

void HeadlessBackend::set_failure(Op op, std::string text) { state_->failures[op] = std::move(text); }
void HeadlessBackend::clear_failure(Op op) { state_->failures.erase(op); }
void HeadlessBackend::clear_failures() { state_->failures.clear(); }
void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) { state_->monitors = std::move(monitors); }
// Passing nullopt removes the monitor's work area.
void HeadlessBackend::set_work_area(std::string monitor_name, std::optional<ScreenArea> area) {
  if (area) {
    state_->work_areas.insert_or_assign(std::move(monitor_name), *area);
  } else {
    state_->work_areas.erase(monitor_name);
  }
}
std::size_t HeadlessBackend::work_area_queries() const { return state_->work_area_queries; }
void HeadlessBackend::set_cursor(std::optional<PhysicalPoint> cursor) { state_->cursor = cursor; }
std::optional<ActivationPolicy> HeadlessBackend::activation_policy() const { return state_->policy; }

// Destroyed windows are still found here; the pointer refers to the record the handles share.
WindowState* HeadlessBackend::window(std::string_view label) {
  auto it = state_->windows.find(label);
  return it == state_->windows.end() ? nullptr : it->second.get();
}

TrayState* HeadlessBackend::tray(std::string_view id) {
  auto it = state_->trays.find(id);
  return it == state_->trays.end() ? nullptr : it->second.get();
}

MenuItemState* HeadlessBackend::menu_item(std::string_view id) {
  auto it = state_->items.find(id);
  return it == state_->items.end() ? nullptr : it->second.get();
}

void HeadlessBackend::inject_window_event(std::string_view label, const WindowEvent& event) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (state_->events) state_->events->on_window_event(label, event);
}

// Returns false for an unknown or already destroyed window, or when a listener sets the flag the
// CloseRequested event is built around. Before init() there is no listener, so the close always
// goes ahead; the destroyed record stays in the map.
bool HeadlessBackend::request_close(std::string_view label) {
  PLATFORM_ASSERT_MAIN_THREAD();
  auto* w = window(label);
  if (w == nullptr || w->destroyed) return false;
  bool prevented = false;
  inject_window_event(label, CloseRequested(prevented));
  if (prevented) return false;
  w->destroyed = true;
  w->visible = false;
  inject_window_event(label, Destroyed{});
  return true;
}

// The event is sent even for an unknown label, and unlike set_focus this does not close context
// menus.
void HeadlessBackend::set_window_focus(std::string_view label, bool focused) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (auto* w = window(label)) w->focused = focused;
  inject_window_event(label, Focused{focused});
}

void HeadlessBackend::inject_tray_event(std::string_view tray_id, const TrayIconEvent& event) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (state_->events) state_->events->on_tray_event(tray_id, event);
}

// Neither the tray nor the item is checked to exist or be enabled.
void HeadlessBackend::click_menu_item(std::string_view tray_id, std::string_view item_id) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (state_->events) state_->events->on_tray_menu_event(tray_id, MenuEvent{std::string(item_id)});
}

void HeadlessBackend::report_tray_host(std::string_view tray_id, TrayHostState state) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (state_->events) state_->events->on_tray_host(tray_id, state);
}

void HeadlessBackend::inject_run_event(const RunEvent& event) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (state_->events) state_->events->on_run_event(event);
}

void HeadlessBackend::invoke(Invoke call) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (state_->events) state_->events->on_invoke(std::move(call));
}

// Steps the loop without blocking; see HeadlessLoop::run_pending.
std::size_t HeadlessBackend::run_pending() { return state_->loop.run_pending(); }

}  // namespace platform::headless
