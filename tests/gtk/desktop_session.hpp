#pragma once
// A private desktop for one test process: an Xvfb display, a D-Bus session
// bus, and HOME and the XDG folders in a fresh temporary folder. It is
// installed as a GoogleTest environment, so it starts before the first test
// and goes after the last one; nothing of the machine's own desktop is used.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace zf_test {

class DesktopSession : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static const std::filesystem::path& root();

 private:
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
};

// Runs the GLib main context until `done` answers true; false when it has
// not after `limit`, which only guards against a hang.
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));

// Runs the main context for a while, for effects that nothing signals.
void spin_for(std::chrono::milliseconds duration);

}  // namespace zf_test
