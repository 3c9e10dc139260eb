#pragma once
// Tray menus exported over com.canonical.dbusmenu (libdbusmenu-glib): the
// panel draws them itself. Changes to an item reach the panel at once.

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/gtk/accelerator.hpp"


namespace platform::gtk {

// Main thread.
class DbusMenuItem final : public MenuItemBackend {
 public:
  static Result<std::shared_ptr<DbusMenuItem>> create(const MenuItemSpec& spec);
  ~DbusMenuItem() override;

  const std::string& id() const override { return id_; }
  Status set_enabled(bool enabled) override;
  Status set_text(std::string text) override;

  DbusmenuMenuitem* native() const noexcept { return item_; }
  const std::string& text() const noexcept { return text_; }
  bool enabled() const noexcept { return enabled_; }
  const std::optional<Shortcut>& shortcut() const noexcept { return shortcut_; }
  // A menu item stands in one menu only.
  bool in_menu = false;

 private:
  DbusMenuItem(std::string id, DbusmenuMenuitem* item);

  std::string id_;
  DbusmenuMenuitem* item_;
  std::string text_;
  bool enabled_ = true;
  std::optional<Shortcut> shortcut_;
};

// Main thread.
class DbusMenu final : public MenuBackend, public std::enable_shared_from_this<DbusMenu> {
 public:
  // Exports the menu at `object_path` on the session bus; without a bus
  // the menu exists but no panel sees it.
  static Result<std::shared_ptr<DbusMenu>> create(const std::vector<MenuEntry>& entries, std::string object_path);
  ~DbusMenu() override;

  const std::string& object_path() const noexcept { return path_; }

  // Every activated item's id goes to each listener, keyed by who listens
  // (a tray icon's id).
  void listen(const std::string& key, std::function<void(const std::string& item_id)> listener);
  void unlisten(const std::string& key);

  // Shows the same menu as a GTK popup at a physical point of the screen,
  // for hosts that ask the item to show its menu itself.
  void popup_at(double x, double y);

  // Called by the panel and the popup.
  void activated(const std::string& item_id);

 private:
  DbusMenu() = default;

  std::string path_;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  std::vector<MenuEntry> entries_;
  std::vector<std::pair<DbusmenuMenuitem*, unsigned long>> handlers_;
  std::map<std::string, std::function<void(const std::string&)>> listeners_;
};

// Main thread. Closes the menus that DbusMenu::popup_at showed and that are
// still up, choosing nothing: a window of the application brought to the
// front must not stand under its own tray menu, whose grab would keep the
// keyboard from it.
void close_tray_menu_popups();

}  // namespace platform::gtk
