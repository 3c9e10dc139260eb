#pragma once
// Menu accelerators ("CmdOrCtrl+Q") in the forms the Linux menus take.

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::gtk {

struct Shortcut {
  // In the order Control, Alt, Shift, Super, each at most once.
  std::vector<std::string> modifiers;
  // A GDK key name: "q", "F5", "Delete", "Page_Up".
  std::string key;

  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Parses "Modifier+...+Key", modifiers and key names compared without regard
// to case. Cmd, Command, Super and Meta mean the Super key; CmdOrCtrl and
// CommandOrControl mean Control, as every Linux desktop writes Ctrl+Q.
Result<Shortcut> parse_accelerator(std::string_view accelerator);

// The dbusmenu "shortcut" property: one combination, modifiers then key,
// e.g. {"Control", "q"}.
std::vector<std::string> dbusmenu_keys(const Shortcut& shortcut);

}  // namespace platform::gtk
