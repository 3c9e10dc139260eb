#pragma once
// Whether a WebDriver session may drive the page: only in a build made with
// automation (ZF_AUTOMATION), and only when the program was started with
// --automation. Anything else about start-up stays as it is.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolva_fenik_lib {

inline constexpr std::string_view kAutomationFlag = "--automation";
inline constexpr std::string_view kAutomationOnLine = "automation allowed: a WebDriver session may drive the page";
inline constexpr std::string_view kAutomationIgnoredLine =
    "--automation ignored: this build does not allow automation";

struct AutomationChoice {
  bool enabled = false;
  // What the log says about it; nothing when the flag was not given.
  std::optional<std::string_view> log_line;
};

// Any thread. `args` are the process's arguments, its own name first.
inline AutomationChoice choose_automation(bool build_allows, const std::vector<std::string>& args) {
  const bool asked = args.size() > 1 && std::find(args.begin() + 1, args.end(), kAutomationFlag) != args.end();
  if (!asked) return {};
  if (!build_allows) return {false, kAutomationIgnoredLine};
  return {true, kAutomationOnLine};
}

}  // namespace zolva_fenik_lib
