/*
 * Builds a full application for command tests on the headless backend, with every path rooted in a
 * fresh temporary folder that is removed afterwards. The Harness constructor sets the product, a
 * hidden "popover" window and the data and state folders, then hands calls to the shell's
 * dispatcher and optionally adds the tray menu and tray icon. send wraps a command in an Invoke
 * addressed to that window and turns the reply into a future; call waits on it. shell_log reads
 * back what the shell wrote to its log file.
 */
#pragma once
// An application on the headless backend whose commands go through the
// shell's dispatcher, with its data and log folders in a private temporary
// folder, and a way to call a command and wait for its answer.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "tray.hpp"

namespace commands_test {

namespace fs = std::filesystem;

// Used both in the app's config and in data_dir and log_file, so those paths match where the app
// writes.
inline constexpr const char* kIdentifier = "com.zolva.fenik";

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed and then kept.
    std::string pattern = (fs::temp_directory_path() / "zf-commands-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // Restores owner rights first so that folders a test narrowed, such as to 0500, can still be
    // removed; errors are ignored because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const noexcept { return path_; }

 private:
  fs::path path_;
};

// A missing file reads as the empty string, since the failed stream yields no characters.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The JSON text of a string answer, as the page would receive it.
inline std::string json_string(std::string_view text) { return platform::Json(std::string(text)).dump(); }

// Equality compares both the outcome and the exact JSON text, and the printer lets gtest show
// either side of a failed check.
struct Answer {
  bool ok = false;
  std::string json;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << (a.ok ? "resolved " : "rejected ") << a.json;
  }
};

inline Answer resolved(std::string json) { return {true, std::move(json)}; }
// The text is JSON-encoded, so rejected("x") holds "\"x\"" with its quotes.
inline Answer rejected(std::string_view text) { return {false, json_string(text)}; }

struct HarnessOptions {
  bool tray = true;       // the tray icon "main"
  bool tray_menu = true;  // the TrayMenu state and its items
  // Where the log folder lies; default: a folder in the temporary folder.
  std::optional<fs::path> state_home;
};

// Each helper changes one field and leaves the others at their defaults.
inline HarnessOptions with_tray(bool tray) {
  HarnessOptions options;
  options.tray = tray;
  return options;
}
inline HarnessOptions without_tray_menu() {
  HarnessOptions options;
  options.tray_menu = false;
  return options;
}
inline HarnessOptions with_state_home(fs::path folder) {
  HarnessOptions options;
  options.state_home = std::move(folder);
  return options;
}

class Harness {
 public:
  explicit Harness(HarnessOptions options = {}) {
    platform::Context context;
    context.config.product_name = "Zolva Fenik";
    context.config.identifier = kIdentifier;
    platform::WindowConfig popover;
    popover.label = "popover";
    popover.visible = false;
    context.config.app.windows.push_back(popover);

    platform::PathEnv env;
    env.home = dir_.path().string();
    env.xdg_data_home = (dir_.path() / "data").string();
    env.xdg_state_home = options.state_home.value_or(dir_.path() / "state").string();

    platform::AppBuilder builder;
    builder.path_env(env);
    builder.invoke_handler(zolva_fenik_lib::command_dispatcher);
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    // Taken before the unique_ptr is moved into build, after which backend no longer holds it.
    backend_ = backend.get();
    auto app = builder.build(std::move(context), std::move(backend));
    // A failed build throws with the platform's error text, which fails the test that made the
    // harness.
    if (!app) throw std::runtime_error(app.error().text);
    app_ = std::move(app).value();

    if (options.tray_menu) {
      auto item = [&](const char* id, const char* text, bool enabled) {
        auto made = app_->create_menu_item({id, text, enabled, std::nullopt});
        if (!made) throw std::runtime_error(made.error().text);
        return std::move(made).value();
      };
      auto open = item("open", "Open Zolva", true);
      auto search = item("search", "Search", false);
      auto pause = item("pause", "Pause for 1 hour", false);
      auto sign_out = item("sign_out", "Sign out", false);
      auto quit = item("quit", "Quit Zolva Fenik", true);
      // Only search, pause and sign_out go into the TrayMenu state; without tray_menu, menu_ stays
      // null and the tray gets no menu.
      menu_ = app_->create_menu({open, search, pause, sign_out, quit}).value();
      app_->manage(zolva_fenik_lib::TrayMenu{search, pause, sign_out});
    }
    if (options.tray) {
      platform::TrayIconOptions tray;
      tray.id = "main";
      tray.icon = platform::Image{1, 1, {0, 0, 0, 255}};
      tray.icon_is_template = true;
      tray.menu = menu_;
      auto made = app_->create_tray(std::move(tray));
      if (!made) throw std::runtime_error(made.error().text);
    }
  }

  platform::App& app() { return *app_; }
  platform::headless::HeadlessBackend& backend() { return *backend_; }
  const fs::path& root() const { return dir_.path(); }
  fs::path data_dir() const { return dir_.path() / "data" / kIdentifier; }
  // Assumes the default state folder, so with with_state_home this path does not point at the log.
  fs::path log_file() const { return dir_.path() / "state" / kIdentifier / "fenik.log"; }

  // Main thread. Sends a call; the answer may come from another thread.
  std::future<Answer> send(std::string command, platform::InvokeBody body = platform::Json::object(),
                           platform::Headers headers = {}) {
    // Shared because the Reply may run on another thread after send has returned; the lambda's
    // copy keeps the promise alive.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    platform::Invoke call;
    call.command = std::move(command);
    call.body = std::move(body);
    call.headers = std::move(headers);
    // Matches the label of the one window in the config.
    call.window_label = "popover";
    call.webview_label = "popover";
    call.reply = platform::Reply([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    backend_->invoke(std::move(call));
    return answer;
  }

  // Main thread. Sends a call and waits for its answer.
  Answer call(std::string command, platform::InvokeBody body = platform::Json::object(),
              platform::Headers headers = {}) {
    auto answer = send(std::move(command), std::move(body), std::move(headers));
    // After 20 seconds the test records a failure and goes on with a rejected answer whose text is
    // not JSON.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {false, "<no answer>"};
    }
    return answer.get();
  }

  // The messages of the shell's log lines, without time and tag.
  std::vector<std::string> shell_log() const {
    std::vector<std::string> messages;
    std::istringstream lines(read_file(log_file()));
    std::string line;
    while (std::getline(lines, line)) {
      const auto tag = line.find(" [shell] ");
      // The 9 skips the tag itself, so "T [shell] session save (file): ok" gives "session save
      // (file): ok"; lines without the tag are dropped.
      if (tag != std::string::npos) messages.push_back(line.substr(tag + 9));
    }
    return messages;
  }

 private:
  // Declared first so it is destroyed last, after app_ and menu_, so the folder is removed only
  // once the app is gone.
  TempDir dir_;
  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::shared_ptr<platform::Menu> menu_;
  std::unique_ptr<platform::App> app_;
};

}  // namespace commands_test
