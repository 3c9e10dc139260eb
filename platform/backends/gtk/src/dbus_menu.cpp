/*
 * Publishes menus over D-Bus with libdbusmenu and, on request, shows the same entries as a GTK
 * popup. DbusMenuItem wraps one dbusmenu item and keeps its raw text, enabled state and parsed
 * shortcut, so a popup can be rebuilt from them. DbusMenu puts items under a root item served at
 * an object path. Each activation, whether it comes over D-Bus or from a popup, reaches the menu
 * through a weakly held target and goes to every registered listener. An item stands in one menu
 * at a time: create refuses an item already placed, and the destructor detaches them all.
 * close_tray_menu_popups closes the popups that popup_at shows.
 */
#include "dbus_menu.hpp"

#include <gtk/gtk.h>

#include <vector>

#include "platform/thread_check.hpp"
#include "screen.hpp"

namespace platform::gtk {
namespace {

// dbusmenu labels mark a mnemonic with "_"; a literal one is doubled.
std::string menu_label(std::string_view text) {
  // Each underscore is doubled, so "a_b" becomes "a__b" and no mnemonic is marked.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Builds an "aas" that holds a single inner array, one key combination made of the names
// dbusmenu_keys returns.
GVariant* shortcut_variant(const Shortcut& shortcut) {
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  for (const auto& key : dbusmenu_keys(shortcut)) g_variant_builder_add(&keys, "s", key.c_str());
  GVariantBuilder combos;
  g_variant_builder_init(&combos, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&combos, g_variant_builder_end(&keys));
  return g_variant_builder_end(&combos);
}

// Only these four names set bits; any other name is ignored, so {"Control", "Shift"} gives
// GDK_CONTROL_MASK | GDK_SHIFT_MASK.
GdkModifierType modifier_mask(const Shortcut& shortcut) {
  int mask = 0;
  for (const auto& m : shortcut.modifiers) {
    if (m == "Control") mask |= GDK_CONTROL_MASK;
    if (m == "Alt") mask |= GDK_MOD1_MASK;
    if (m == "Shift") mask |= GDK_SHIFT_MASK;
    if (m == "Super") mask |= GDK_SUPER_MASK;
  }
  return static_cast<GdkModifierType>(mask);
}

// Marks the menus popup_at shows, among the process's GTK menus.
constexpr const char* kTrayPopupKey = "platform-tray-popup";

// What an activation needs to find its way back: the menu may be gone by
// the time a popup's item is chosen.
struct ActivationTarget {
  // Held weakly, so a closure left on a native item or a popup widget does not keep the menu
  // alive; fire does nothing once the menu is gone.
  std::weak_ptr<DbusMenu> menu;
  std::string item_id;

  void fire() const {
    if (auto m = menu.lock()) m->activated(item_id);
  }
  // Passed as the destroy notify of each connection; it deletes the target when the handler is
  // disconnected or its object finalized.
  static void release(gpointer data, GClosure*) { delete static_cast<ActivationTarget*>(data); }
};

}  // namespace

// --- items -----------------------------------------------------------------

DbusMenuItem::DbusMenuItem(std::string id, DbusmenuMenuitem* item) : id_(std::move(id)), item_(item) {}

// Drops the reference that dbusmenu_menuitem_new returned.
DbusMenuItem::~DbusMenuItem() { g_object_unref(item_); }

Result<std::shared_ptr<DbusMenuItem>> DbusMenuItem::create(const MenuItemSpec& spec) {
  PLATFORM_ASSERT_MAIN_THREAD();
  std::optional<Shortcut> shortcut;
  // The accelerator is parsed before any native item exists, so a bad accelerator fails with the
  // item's id and creates nothing.
  if (spec.accelerator) {
    auto parsed = parse_accelerator(*spec.accelerator);
    if (!parsed) return fail("menu item \"" + spec.id + "\": " + parsed.error().text);
    shortcut = std::move(*parsed);
  }
  std::shared_ptr<DbusMenuItem> item(new DbusMenuItem(spec.id, dbusmenu_menuitem_new()));
  item->text_ = spec.text;
  item->enabled_ = spec.enabled;
  item->shortcut_ = shortcut;
  dbusmenu_menuitem_property_set(item->item_, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(spec.text).c_str());
  dbusmenu_menuitem_property_set_bool(item->item_, DBUSMENU_MENUITEM_PROP_ENABLED, spec.enabled ? TRUE : FALSE);
  if (shortcut) {
    dbusmenu_menuitem_property_set_variant(item->item_, DBUSMENU_MENUITEM_PROP_SHORTCUT, shortcut_variant(*shortcut));
  }
  return item;
}

// Updates both the cached flag, which popup_at reads, and the native property; it always returns
// success.
Status DbusMenuItem::set_enabled(bool enabled) {
  PLATFORM_ASSERT_MAIN_THREAD();
  enabled_ = enabled;
  dbusmenu_menuitem_property_set_bool(item_, DBUSMENU_MENUITEM_PROP_ENABLED, enabled ? TRUE : FALSE);
  return {};
}

Status DbusMenuItem::set_text(std::string text) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // The native label gets doubled underscores, while text_ keeps the raw text that popups show as
  // a plain label.
  dbusmenu_menuitem_property_set(item_, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(text).c_str());
  text_ = std::move(text);
  return {};
}

// --- menus -----------------------------------------------------------------

Result<std::shared_ptr<DbusMenu>> DbusMenu::create(const std::vector<MenuEntry>& entries, std::string object_path) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // Validates every entry before changing anything, so a failure leaves each item's in_menu flag
  // as it was.
  for (const auto& entry : entries) {
    const auto* item = std::get_if<std::shared_ptr<MenuItemBackend>>(&entry);
    if (!item) continue;
    auto* ours = dynamic_cast<DbusMenuItem*>(item->get());
    if (!ours) return fail("menu entry \"" + (*item)->id() + "\" was not made by this backend");
    if (ours->in_menu) return fail("menu item \"" + ours->id() + "\" already stands in a menu");
  }

  std::shared_ptr<DbusMenu> menu(new DbusMenu());
  menu->path_ = std::move(object_path);
  // Copying the entries keeps the items alive as long as the menu, both for the destructor and for
  // popup_at.
  menu->entries_ = entries;
  menu->root_ = dbusmenu_menuitem_new_with_id(0);
  for (const auto& entry : entries) {
    if (std::holds_alternative<Separator>(entry)) {
      DbusmenuMenuitem* separator = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(separator, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      dbusmenu_menuitem_child_append(menu->root_, separator);
      // Drops the local reference from dbusmenu_menuitem_new once the separator has been appended.
      g_object_unref(separator);
      continue;
    }
    auto* item = static_cast<DbusMenuItem*>(std::get<std::shared_ptr<MenuItemBackend>>(entry).get());
    item->in_menu = true;
    dbusmenu_menuitem_child_append(menu->root_, item->native());
    // Each handler's id is kept so the destructor can disconnect it, which also frees its
    // ActivationTarget.
    const auto handler = g_signal_connect_data(
        item->native(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
        G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) { static_cast<ActivationTarget*>(data)->fire(); }),
        new ActivationTarget{menu, item->id()}, ActivationTarget::release, GConnectFlags{});
    menu->handlers_.emplace_back(item->native(), handler);
  }
  // The server is created and given the root only after all children are attached.
  menu->server_ = dbusmenu_server_new(menu->path_.c_str());
  dbusmenu_server_set_root(menu->server_, menu->root_);
  return menu;
}

DbusMenu::~DbusMenu() {
  PLATFORM_ASSERT_MAIN_THREAD();
  // Handlers go first, so no activation reaches the menu while it is being torn down.
  for (auto [item, handler] : handlers_) g_signal_handler_disconnect(item, handler);
  for (const auto& entry : entries_) {
    if (const auto* item = std::get_if<std::shared_ptr<MenuItemBackend>>(&entry)) {
      auto* ours = static_cast<DbusMenuItem*>(item->get());
      // Detaching from the root and clearing in_menu lets another menu's create accept the item.
      dbusmenu_menuitem_child_delete(root_, ours->native());
      ours->in_menu = false;
    }
  }
  if (server_) g_object_unref(server_);
  if (root_) g_object_unref(root_);
}

void DbusMenu::listen(const std::string& key, std::function<void(const std::string&)> listener) {
  // One listener per key; listening again with the same key replaces the earlier listener.
  listeners_[key] = std::move(listener);
}

void DbusMenu::unlisten(const std::string& key) { listeners_.erase(key); }

void DbusMenu::activated(const std::string& item_id) {
  // A listener may drop the menu's last user; work on a copy.
  auto listeners = listeners_;
  // Iterates over a copy, so a listener unlistened during the loop still gets this activation.
  for (auto& [key, listener] : listeners) listener(item_id);
}

void DbusMenu::popup_at(double x, double y) {
  PLATFORM_ASSERT_MAIN_THREAD();
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* root = gdk_get_default_root_window();
  // Without a display or a root window, no popup is shown.
  if (!display || !root) return;

  GtkWidget* popup = gtk_menu_new();
  // The mark close_tray_menu_popups looks for.
  g_object_set_data(G_OBJECT(popup), kTrayPopupKey, GINT_TO_POINTER(1));
  for (const auto& entry : entries_) {
    GtkWidget* widget = nullptr;
    if (std::holds_alternative<Separator>(entry)) {
      widget = gtk_separator_menu_item_new();
    } else {
      auto* item = static_cast<DbusMenuItem*>(std::get<std::shared_ptr<MenuItemBackend>>(entry).get());
      // A plain label, so underscores show exactly as written.
      widget = gtk_menu_item_new_with_label(item->text().c_str());
      gtk_widget_set_sensitive(widget, item->enabled() ? TRUE : FALSE);
      if (item->shortcut()) {
        // The key name becomes a keyval that the label only displays; no accelerator is bound.
        const guint key = gdk_keyval_from_name(item->shortcut()->key.c_str());
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), key,
                                  modifier_mask(*item->shortcut()));
      }
      // weak_from_this works because create always makes the menu through a shared_ptr.
      g_signal_connect_data(
          widget, "activate",
          G_CALLBACK(+[](GtkMenuItem*, gpointer data) { static_cast<ActivationTarget*>(data)->fire(); }),
          new ActivationTarget{weak_from_this(), item->id()}, ActivationTarget::release, GConnectFlags{});
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(popup), widget);
  }
  gtk_widget_show_all(popup);
  // The menu goes once it closes; an item's activation comes after the
  // close, so the menu must outlive this signal.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // Destruction waits for an idle callback, after the activation that follows
                     // the close.
                     g_idle_add(+[](gpointer widget) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(widget));
                       return G_SOURCE_REMOVE;
                     }, shell);
                   }),
                   nullptr);

  // GTK places a popup relative to the event that opened it; a request over
  // D-Bus has none, so one is made up: a button press at the point, now.
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.send_event = TRUE;
  // CurrentTime: the server's time cannot be read from the root window,
  // whose property changes GDK does not follow.
  trigger->button.time = GDK_CURRENT_TIME;
  // Button 3 with no real press behind it.
  trigger->button.button = 3;
  if (seat) gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  // Coordinates are truncated and then divided by the scale: (801.7, 600) at scale 2 becomes (400,
  // 300).
  const int scale = screen_scale();
  const GdkRectangle at{static_cast<int>(x) / scale, static_cast<int>(y) / scale, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

void close_tray_menu_popups() {
  PLATFORM_ASSERT_MAIN_THREAD();
  // Collected first: closing changes the list of toplevels.
  std::vector<GtkWidget*> up;
  // Each popup menu lives in its own toplevel, whose child is the menu itself.
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && g_object_get_data(G_OBJECT(child), kTrayPopupKey) &&
        gtk_widget_get_visible(child)) {
      up.push_back(child);
    }
  }
  g_list_free(all);
  for (GtkWidget* menu : up) {
    // As the user's Escape does: the menu lets the keyboard go and, through
    // its "deactivate", is destroyed; nothing in it is chosen.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    // A menu still visible after deactivation is popped down and destroyed here.
    if (gtk_widget_get_visible(menu)) {
      gtk_menu_popdown(GTK_MENU(menu));
      gtk_widget_destroy(menu);
    }
  }
}

}  // namespace platform::gtk
