/*
 * Builds the property list text for a launchd agent. xml_text checks each string for UTF-8 and
 * forbidden control characters, then escapes the characters XML treats specially.
 * launch_agent_plist checks the label and the program, then writes the label and every argument in
 * order into a fixed dict with RunAtLoad set to true.
 */
#include "platform/autostart/launch_agent.hpp"

#include <string>
#include <string_view>

#include "utf8.hpp"

namespace platform::autostart {
namespace {

// XML 1.0 admits tab, line feed and carriage return among the control
// characters, and nothing else below a blank.
Result<std::string> xml_text(std::string_view what, std::string_view text) {
  if (!detail::valid_utf8(text)) return fail(std::string(what) + " is not UTF-8: " + std::string(text));
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The same bytes are refused as in a desktop entry: control characters other than tab, newline
    // and carriage return, and DEL.
    if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) {
      return fail(std::string(what) + " holds a control character: " + std::string(text));
    }
    // Text is written only as element content, so quote characters need no escape.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A carriage return would be read back as a line feed.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::string> launch_agent_plist(const LaunchAgent& agent) {
  if (agent.label.empty()) return fail("the launch agent has no label");
  // Only the first argument, the program, must be non-empty. Later empty arguments are written as
  // empty strings.
  if (agent.program_arguments.empty() || agent.program_arguments.front().empty()) {
    return fail("the launch agent \"" + agent.label + "\" has no program");
  }
  auto label = xml_text("the launch agent's label", agent.label);
  if (!label) return label.error();
  std::string text;
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  text += "<plist version=\"1.0\">\n";
  text += "<dict>\n";
  text += "  <key>Label</key>\n";
  text += "  <string>" + *label + "</string>\n";
  text += "  <key>ProgramArguments</key>\n";
  text += "  <array>\n";
  for (const auto& argument : agent.program_arguments) {
    auto escaped = xml_text("a program argument", argument);
    // The first argument that fails ends the call, and no partial text is returned.
    if (!escaped) return escaped.error();
    text += "    <string>" + *escaped + "</string>\n";
  }
  text += "  </array>\n";
  text += "  <key>RunAtLoad</key>\n";
  text += "  <true/>\n";
  text += "</dict>\n";
  text += "</plist>\n";
  return text;
}

}  // namespace platform::autostart
