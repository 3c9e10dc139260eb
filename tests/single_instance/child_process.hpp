#pragma once
// Runs a program as a child process with given arguments, folder and extra
// environment, and waits for it within a bound.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace si_test {

class ChildProcess {
 public:
  // `args` starts with the program name the child sees as its argv[0].
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& cwd, const std::vector<std::pair<std::string, std::string>>& env) {
    // Everything the child needs is laid out before fork: after it, the
    // child only changes folder and executes.
    std::vector<std::string> env_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      bool replaced = false;
      for (const auto& [name, value] : env) replaced = replaced || text.rfind(name + "=", 0) == 0;
      if (!replaced) env_texts.push_back(text);
    }
    for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string program_text = program.string();
    const std::string cwd_text = cwd.string();

    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(cwd_text.c_str()) != 0) ::_exit(126);
      ::execve(program_text.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }

  ~ChildProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const noexcept { return pid_ > 0; }

  // The exit code, -signal when killed, nothing when still running after
  // `limit` (the child is then left running for the destructor).
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

  void kill_now() {
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits for `path` to exist; false after `limit`.
inline bool wait_for_file(const std::filesystem::path& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace si_test
