#include "context_menu.hpp"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "gtk_window.hpp"
#include "platform/thread_check.hpp"
#include "x11_time.hpp"

namespace platform::gtk {
namespace {

// One popped-up menu. The menu widget holds it (object data), and so does a
// pending answer, so that a menu destroyed under it still answers.
struct OpenMenu {
  GtkWidget* menu = nullptr;  // null once destroyed
  GtkWidget* window = nullptr;  // the window it belongs to; null once destroyed
  std::function<void(std::optional<std::string>)> done;
  std::function<void(bool left)> release_focus;
  std::optional<std::string> chosen;
  bool left = false;  // closed by the user going elsewhere
  bool pressed_outside = false;  // the latest press was outside both the menu and its window
  bool finishing = false;
  bool closed_by_window = false;  // its window went away under it: nothing more is chosen

  OpenMenu() = default;
  OpenMenu(const OpenMenu&) = delete;
  OpenMenu& operator=(const OpenMenu&) = delete;
  ~OpenMenu() {
    if (window) g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  }
};

using OpenMenuRef = std::shared_ptr<OpenMenu>;

constexpr const char* kOpenMenuKey = "platform-open-menu";
constexpr const char* kItemIdKey = "platform-item-id";

void free_ref(gpointer p) { delete static_cast<OpenMenuRef*>(p); }

// GTK deactivates a menu before it activates the chosen item, and a
// programmatic activation may come without any deactivation: the answer is
// given once both have had their chance, from an idle callback.
gboolean finish(gpointer data) {
  OpenMenuRef open = *static_cast<OpenMenuRef*>(data);
  if (GtkWidget* menu = std::exchange(open->menu, nullptr)) {
    if (gtk_widget_get_visible(menu)) gtk_menu_popdown(GTK_MENU(menu));
    gtk_widget_destroy(menu);
  }
  if (auto release = std::exchange(open->release_focus, nullptr)) release(open->left && !open->chosen);
  if (auto done = std::exchange(open->done, nullptr)) done(std::move(open->chosen));
  return G_SOURCE_REMOVE;
}

void schedule_finish(const OpenMenuRef& open) {
  if (std::exchange(open->finishing, true)) return;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, finish, new OpenMenuRef(open), free_ref);
}

const OpenMenuRef& open_menu_of(GtkWidget* menu) {
  return *static_cast<OpenMenuRef*>(g_object_get_data(G_OBJECT(menu), kOpenMenuKey));
}

bool contains(GtkWidget* window, double root_x, double root_y) {
  GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
  if (!gdk || !gtk_widget_get_visible(window)) return false;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return root_x >= frame.x && root_x < frame.x + frame.width && root_y >= frame.y && root_y < frame.y + frame.height;
}

// Whether a point lies on the menu or on one of its open submenus.
bool on_menu(GtkWidget* menu, double root_x, double root_y) {
  if (!gtk_widget_get_visible(menu)) return false;
  if (contains(gtk_widget_get_toplevel(menu), root_x, root_y)) return true;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  bool found = false;
  for (GList* l = children; l && !found; l = l->next) {
    GtkWidget* submenu = GTK_IS_MENU_ITEM(l->data) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data)) : nullptr;
    found = submenu && on_menu(submenu, root_x, root_y);
  }
  g_list_free(children);
  return found;
}

// While the menu is up its grab brings it every press, submenus' included,
// before GTK's own handling of the press.
gboolean on_button_press(GtkWidget* menu, GdkEventButton* event, gpointer) {
  const auto& open = open_menu_of(menu);
  open->pressed_outside = !contains(open->window, event->x_root, event->y_root) &&
                          !on_menu(menu, event->x_root, event->y_root);
  return FALSE;
}

// Whether the event that closes the menu takes the user away from its
// window: a click outside both, or another program taking the grab. A menu
// holding the press that opened it closes on a press outside (a press on the
// menu itself never closes it); once that press is over, on the release of
// the next click outside, which counts where its press was.
bool leaves_window(const OpenMenu& open) {
  GdkEvent* event = gtk_get_current_event();
  if (!event) return false;
  bool left = false;
  if (event->type == GDK_BUTTON_PRESS) {
    double x = 0;
    double y = 0;
    left = gdk_event_get_root_coords(event, &x, &y) && !contains(open.window, x, y);
  } else if (event->type == GDK_BUTTON_RELEASE) {
    left = open.pressed_outside;
  } else if (event->type == GDK_GRAB_BROKEN) {
    left = event->grab_broken.grab_window == nullptr;
  }
  gdk_event_free(event);
  return left;
}

void on_deactivate(GtkMenuShell* menu, gpointer) {
  const auto& open = open_menu_of(GTK_WIDGET(menu));
  if (!open->finishing) open->left = leaves_window(*open);
  schedule_finish(open);
}

void on_destroy(GtkWidget* menu, gpointer) {
  const auto& open = open_menu_of(menu);
  open->menu = nullptr;
  schedule_finish(open);
}

// `data` is the top-level menu: items of submenus report there.
void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto& open = open_menu_of(GTK_WIDGET(data));
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id == nullptr || open->chosen || open->closed_by_window) return;
  open->chosen = std::string(id);
  schedule_finish(open);
}

void fill_menu(GtkWidget* menu, const std::vector<ContextMenuItem>& items, GtkWidget* top) {
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    if (item.separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      // Plain labels: an underscore in a page's text is shown, not a mnemonic.
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
      if (!item.submenu.empty()) {
        GtkWidget* submenu = gtk_menu_new();
        fill_menu(submenu, item.submenu, top);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      } else {
        g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), top);
      }
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
}

// The mouse button the pointer holds, or 0 when it holds none. The wheel's
// buttons (4 and 5) are never held.
guint held_button(GdkModifierType mask) {
  if (mask & GDK_BUTTON1_MASK) return 1;
  if (mask & GDK_BUTTON2_MASK) return 2;
  if (mask & GDK_BUTTON3_MASK) return 3;
  return 0;
}

// The event the menu takes its grab and placement from. A call from a page
// arrives through the web process, so there usually is no current event:
// then a button press on the window stands in for it (a popup without one
// is refused with a warning). GTK takes a release within half a second of
// the trigger's time for the end of the press that opened the menu, and
// leaves the menu up. So the stand-in carries the button the pointer holds
// now, with the current time (a right-click the page answered before its
// release: that release leaves the menu up, a later one chooses the item
// under it, as in any menu opened by a press); or, when it holds none,
// button 0 and no time, as a menu opened from the keyboard: no release of an
// opening press is to come, and the first click beside the menu closes it.
GdkEvent* trigger_event(GdkWindow* window) {
  if (GdkEvent* current = gtk_get_current_event()) return current;
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = 0;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    gdk_event_set_device(event, pointer);
    double x = 0;
    double y = 0;
    GdkModifierType mask{};
    gdk_window_get_device_position_double(window, pointer, &x, &y, &mask);
    event->button.x = x;
    event->button.y = y;
    event->button.button = held_button(mask);
    if (event->button.button != 0) event->button.time = server_time(window);
  }
  return event;
}

// Closed for its window, not by the user: answered as it stands. The answer
// is scheduled first, so that the deactivation the popdown brings does not
// take the closing for the user going elsewhere.
void close_for_window(const OpenMenuRef& open) {
  open->closed_by_window = true;
  schedule_finish(open);
  if (open->menu && gtk_widget_get_visible(open->menu)) gtk_menu_popdown(GTK_MENU(open->menu));
}

}  // namespace

void close_context_menus(GtkWidget* window) {
  PLATFORM_ASSERT_MAIN_THREAD();
  if (window == nullptr) return;
  // Collected first: closing may change the window's list of menus.
  std::vector<OpenMenuRef> open;
  for (GList* l = gtk_menu_get_for_attach_widget(window); l; l = l->next) {
    if (auto* ref = static_cast<OpenMenuRef*>(g_object_get_data(G_OBJECT(l->data), kOpenMenuKey))) open.push_back(*ref);
  }
  for (const auto& menu : open) close_for_window(menu);
}

void popup_context_menu(GtkWidget* window, const std::vector<ContextMenuItem>& items,
                        std::optional<LogicalPosition> at, std::function<void(std::optional<std::string>)> done) {
  PLATFORM_ASSERT_MAIN_THREAD();
  GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
  // A hidden window keeps its X window, and a menu popped up there would
  // stand over nothing, holding the keyboard with nobody to see what it
  // chooses: a call that arrives after the hide (the page asked just before
  // it) is answered as dismissed, as the hide answered the menus up then.
  if (gdk == nullptr || !gtk_widget_get_visible(window)) {
    done(std::nullopt);
    return;
  }
  auto open = std::make_shared<OpenMenu>();
  open->window = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&open->window));
  open->done = std::move(done);
  GtkWidget* menu = gtk_menu_new();
  open->menu = menu;
  g_object_set_data_full(G_OBJECT(menu), kOpenMenuKey, new OpenMenuRef(open), free_ref);
  fill_menu(menu, items, menu);
  gtk_menu_attach_to_widget(GTK_MENU(menu), window, nullptr);
  g_signal_connect(menu, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_deactivate), nullptr);
  g_signal_connect(menu, "destroy", G_CALLBACK(on_destroy), nullptr);

  // Taken before the grab, whose focus change must not count as the
  // window's loss.
  open->release_focus = hold_focus_for_menu(window);
  GdkEvent* event = trigger_event(gdk);
  if (at) {
    // The page fills the window below any client-side decoration.
    int x = static_cast<int>(std::lround(at->x));
    int y = static_cast<int>(std::lround(at->y));
    if (GtkWidget* page = gtk_bin_get_child(GTK_BIN(window))) {
      int wx = 0;
      int wy = 0;
      if (gtk_widget_translate_coordinates(page, window, x, y, &wx, &wy)) {
        x = wx;
        y = wy;
      }
    }
    const GdkRectangle point{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
  }
  gdk_event_free(event);
  // A menu that could not take its grab is not up and sends no signal.
  if (!gtk_widget_get_visible(menu)) schedule_finish(open);
}

}  // namespace platform::gtk
