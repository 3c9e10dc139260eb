#pragma once
// Menus that a page pops up in its window, as GTK menus.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace platform::gtk {

// Main thread. Pops a menu up in `window` at `at` (logical pixels of the
// window's page) or, without it, at the pointer; `done` runs once, from the
// main loop, after the menu has closed: with the activated item's id, or
// nothing when it was dismissed. A null or hidden window answers nothing at
// once and shows no menu.
void popup_context_menu(GtkWidget* window, const std::vector<ContextMenuItem>& items,
                        std::optional<LogicalPosition> at, std::function<void(std::optional<std::string>)> done);

// Main thread. Closes the menus popped up in `window` that are still up,
// for the window's sake: each answers what was chosen before (usually
// nothing), and no item of it is chosen afterwards. A null window has none.
void close_context_menus(GtkWidget* window);

}  // namespace platform::gtk
