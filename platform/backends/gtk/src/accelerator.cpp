/*
 * Turns accelerator text such as "CmdOrCtrl+Shift+Q" into a Shortcut. The text is split on '+',
 * and every token but the last must be a known modifier spelling, mapped through kModifiers and
 * used at most once. The last token must name a key that key_name maps to a GDK name. Modifiers
 * come out in kModifierOrder whatever order they were written in, and dbusmenu_keys flattens the
 * result into the list the menu property takes.
 */
#include "platform/gtk/accelerator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace platform::gtk {
namespace {

// ASCII-only case folding: bytes outside A to Z, including UTF-8 bytes, pass through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// Modifier spellings and the modifier each stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kModifiers{{
    {"cmdorctrl", "Control"},
    {"commandorcontrol", "Control"},
    {"cmdorcontrol", "Control"},
    {"commandorctrl", "Control"},
    {"ctrl", "Control"},
    {"control", "Control"},
    {"alt", "Alt"},
    {"option", "Alt"},
    {"shift", "Shift"},
    {"cmd", "Super"},
    {"command", "Super"},
    {"super", "Super"},
    {"meta", "Super"},
}};

// The order parse_accelerator emits modifiers in; for example, "Shift+Ctrl+Q" gives {"Control",
// "Shift"}.
constexpr std::array<std::string_view, 4> kModifierOrder{"Control", "Alt", "Shift", "Super"};

// Named keys and their GDK key names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kNamedKeys{{
    {"space", "space"},     {"enter", "Return"},      {"return", "Return"},       {"tab", "Tab"},
    {"escape", "Escape"},   {"esc", "Escape"},        {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"insert", "Insert"},   {"home", "Home"},         {"end", "End"},             {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"}, {"up", "Up"},          {"down", "Down"},           {"left", "Left"},
    {"right", "Right"},     {"plus", "plus"},         {"minus", "minus"},         {"comma", "comma"},
    {"period", "period"},   {"slash", "slash"},       {"backslash", "backslash"}, {"semicolon", "semicolon"},
    {"equal", "equal"},
}};

// Single characters are handled first, so a lone "F" is the f key, not a function key. Letters
// come out in lower case, digits as they are, and six punctuation marks by their GDK names.
std::optional<std::string> key_name(std::string_view token) {
  if (token.size() == 1) {
    const char c = token.front();
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return lower(token);
    if (c >= '0' && c <= '9') return std::string(token);
    switch (c) {
      case ',': return "comma";
      case '.': return "period";
      case '/': return "slash";
      case '-': return "minus";
      case '=': return "equal";
      case ';': return "semicolon";
      default: return std::nullopt;
    }
  }
  const auto name = lower(token);
  // Function keys F1 to F24. The length limit keeps stoi's input to at most two digits, and names
  // such as "f25" or "f0" fall through to the named keys and fail.
  if (name.size() >= 2 && name.size() <= 3 && name.front() == 'f') {
    const auto digits = name.substr(1);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int n = std::stoi(digits);
      if (n >= 1 && n <= 24) return "F" + digits;
    }
  }
  // Longer names are compared in lower case, so "PageUp" and "pageup" both give "Page_Up".
  for (const auto& [spelling, gdk_name] : kNamedKeys) {
    if (name == spelling) return std::string(gdk_name);
  }
  return std::nullopt;
}

}  // namespace

Result<Shortcut> parse_accelerator(std::string_view accelerator) {
  auto invalid = [&](std::string_view why) {
    return fail("invalid accelerator \"" + std::string(accelerator) + "\": " + std::string(why));
  };
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // For example, "Ctrl+Shift+Q" gives "Ctrl", "Shift" and "Q". "Ctrl+" yields an empty last token
  // and fails as having no key, while a lone "+" gives two empty tokens and fails on the empty
  // modifier.
  while (true) {
    const auto plus = accelerator.find('+', start);
    // "Ctrl++" names the plus key: an empty token followed by the end.
    if (plus == start && plus + 1 == accelerator.size() && !tokens.empty()) {
      tokens.push_back(accelerator.substr(plus));
      break;
    }
    // When no '+' remains, npos used as the length takes the rest of the text.
    tokens.push_back(accelerator.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  std::vector<std::string> modifiers;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const auto name = lower(tokens[i]);
    auto it = std::find_if(kModifiers.begin(), kModifiers.end(), [&](const auto& m) { return m.first == name; });
    if (it == kModifiers.end()) return invalid("unknown modifier \"" + std::string(tokens[i]) + "\"");
    // Duplicates are judged by meaning, so "Ctrl+Control+Q" fails just as "Ctrl+Ctrl+Q" does.
    if (std::find(modifiers.begin(), modifiers.end(), it->second) != modifiers.end()) {
      return invalid("modifier \"" + std::string(tokens[i]) + "\" given twice");
    }
    modifiers.emplace_back(it->second);
  }
  std::vector<std::string> ordered;
  for (auto m : kModifierOrder) {
    if (std::find(modifiers.begin(), modifiers.end(), m) != modifiers.end()) ordered.emplace_back(m);
  }

  const auto key_token = tokens.back();
  if (key_token.empty()) return invalid("no key");
  // The "+" token arises only from the "Ctrl++" case above, because key_name itself has no entry
  // for '+'.
  auto key = key_token == "+" ? std::optional<std::string>("plus") : key_name(key_token);
  if (!key) return invalid("unknown key \"" + std::string(key_token) + "\"");
  return Shortcut{std::move(ordered), std::move(*key)};
}

std::vector<std::string> dbusmenu_keys(const Shortcut& shortcut) {
  // A copy of the modifiers, already in order, with the key appended; for example, {"Control",
  // "Shift", "q"}.
  auto keys = shortcut.modifiers;
  keys.push_back(shortcut.key);
  return keys;
}

}  // namespace platform::gtk
