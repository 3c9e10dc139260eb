/*
 * Builds and reads the text of an XDG autostart entry. check_text rejects invalid UTF-8 and the
 * control characters an entry cannot carry. exec_value quotes the program and each argument with
 * quote_exec_argument and joins them with blanks. It then applies the string-value escapes to the
 * whole line, so each Exec value is escaped in two layers. desktop_entry_text adds the fixed keys
 * around it, and desktop_entry_starts scans existing text for the keys that switch an entry off.
 */
#include "platform/autostart/desktop_entry.hpp"

#include <string>

#include "utf8.hpp"

namespace platform::autostart {
namespace {

// Any of these characters forces an argument into double quotes. The blank, tab and newline are
// among them.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Control characters a desktop entry line can carry only as an escape.
bool escapable_control(char c) noexcept { return c == '\n' || c == '\t' || c == '\r'; }

// Bytes below 0x20 other than newline, tab and carriage return, and DEL (0x7F), are refused. The
// three escapable ones are written as escapes later instead.
bool other_control(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && !escapable_control(c)) || u == 0x7F;
}

Status check_text(std::string_view what, std::string_view text) {
  if (!detail::valid_utf8(text)) return fail(std::string(what) + " is not UTF-8: " + std::string(text));
  for (char c : text) {
    if (other_control(c)) return fail(std::string(what) + " holds a control character: " + std::string(text));
  }
  return {};
}

// The escapes of a value of type string; a leading blank would otherwise be
// trimmed by readers.
std::string escape_string_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Only a blank at the very start is escaped. For example " a b" becomes "\sa b".
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string quote_exec_argument(std::string_view argument) {
  // An empty argument is never bare, so "" is written as a pair of quotes and stays one argument.
  const bool bare = !argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos;
  std::string out;
  out.reserve(argument.size() + 2);
  if (!bare) out += '"';
  for (char c : argument) {
    // Percent signs are doubled whether quoted or not. For example 50% becomes 50%%.
    if (c == '%') {
      out += "%%";
      continue;
    }
    // Example: a b$ becomes "a b\$". A bare argument never holds these characters, since all four
    // are in kReserved.
    if (!bare && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (!bare) out += '"';
  return out;
}

Result<std::string> exec_value(std::string_view program, const std::vector<std::string>& args) {
  if (program.empty()) return fail("the program to start at login has no path");
  if (auto ok = check_text("the program's path", program); !ok) return ok.error();
  std::string line = quote_exec_argument(program);
  for (const auto& arg : args) {
    if (auto ok = check_text("an argument", arg); !ok) return ok.error();
    line += ' ';
    line += quote_exec_argument(arg);
  }
  // Escapes the whole line a second time. The argument $x, quoted as "\$x", ends up in the file as
  // "\\$x".
  return escape_string_value(line);
}

Result<std::string> desktop_entry_text(const DesktopEntry& entry) {
  if (entry.name.empty()) return fail("the login item has no name");
  // The name is checked like the Exec parts, then escaped as a string value on its own line.
  if (auto ok = check_text("the login item's name", entry.name); !ok) return ok.error();
  auto exec = exec_value(entry.program, entry.args);
  if (!exec) return exec.error();
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + escape_string_value(entry.name) + "\n";
  text += "Exec=" + *exec + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// Reads the text line by line and considers only keys inside the [Desktop Entry] group. It returns
// false at the first key that switches the entry off, and true otherwise, including when neither
// key is present.
bool desktop_entry_starts(std::string_view text) {
  bool in_main_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Allows CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header ends the main group, so keys under it are ignored until [Desktop
      // Entry] appears again.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto eq = line.find('=');
    // A line without '=' is skipped rather than failing.
    if (eq == std::string_view::npos) continue;
    auto trim = [](std::string_view s) {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      return s;
    };
    const auto key = trim(line.substr(0, eq));
    const auto value = trim(line.substr(eq + 1));
    // Values must match exactly after the blanks are trimmed, so Hidden=True does not switch the
    // entry off.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

}  // namespace platform::autostart
