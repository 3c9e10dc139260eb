#pragma once
// The real executable run as a child of the test, on the test's private
// desktop. Whatever happens to the test, the child does not outlive it.

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zf_test {

class AppProcess {
 public:
  // Starts `argv`, its standard output and error going to `output`, with the
  // test's environment less the variables named in `unset` and with those of
  // `set` (values are bytes, not necessarily UTF-8), in the folder `cwd`
  // (empty: the test's own).
  AppProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
             const std::vector<std::string>& unset = {},
             const std::vector<std::pair<std::string, std::string>>& set = {}, const std::filesystem::path& cwd = {});
  // Kills the program if it still runs.
  ~AppProcess();
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  // Empty when it started; otherwise why not.
  const std::string& start_error() const { return start_error_; }
  bool running() const { return process_ != nullptr && !*ended_; }

  // Runs the main context until the program ends; false when it still runs
  // after `limit`, which only guards against a hang.
  bool wait_exit(std::chrono::seconds limit);
  // Its exit code; none while it runs or when a signal ended it.
  std::optional<int> exit_code() const;
  // How it ended, for failure messages.
  std::string describe_end() const;

 private:
  GSubprocess* process_ = nullptr;
  // Shared with the pending wait, which may finish after this object.
  std::shared_ptr<bool> ended_ = std::make_shared<bool>(false);
  std::string start_error_;
};

}  // namespace zf_test
