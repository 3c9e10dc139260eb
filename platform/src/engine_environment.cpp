/*
 * Sets an environment variable for the engine only when the process has none of that name, and
 * records each name it did set so that environment_for_other_programs can hand child programs the
 * environment without those. The record of names sits behind names_lock.
 */
#include "platform/engine_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

extern char** environ;

namespace platform {
namespace {

std::mutex names_lock;

std::vector<std::string>& names_set_here() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_engine_variable(const char* name, const char* value) {
  // A value already present wins: it is neither replaced nor recorded, so it still reaches other
  // programs.
  if (std::getenv(name)) return;
  // A refusal (an invalid name, no memory) leaves the engine untuned.
  if (::setenv(name, value, 0) != 0) return;
  std::lock_guard hold(names_lock);
  names_set_here().emplace_back(name);
}

std::vector<std::string> environment_for_other_programs() {
  std::vector<std::string> left_out;
  {
    std::lock_guard hold(names_lock);
    // Copied under the lock so that the scan of environ below runs without holding it.
    left_out = names_set_here();
  }
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' gives npos here, so its whole text counts as the name.
    const auto name = text.substr(0, text.find('='));
    if (std::find(left_out.begin(), left_out.end(), name) == left_out.end()) out.emplace_back(text);
  }
  return out;
}

}  // namespace platform
