/*
 * Runs the page's named commands on the main thread: tray frame, title and menu, popover
 * visibility, web log lines, quitting, and session token save, load and clear.
 * `command_dispatcher` looks the name up in `kCommands` and runs its handler. Each handler reads
 * its arguments, rejects the call on the first bad one, and otherwise acts and answers. Token
 * commands are moved into a queue keyed by session file name, so calls on one file run in arrival
 * order. Their file work runs on the blocking pool.
 */
#include "commands.hpp"

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "log.hpp"
#include "popover.hpp"
#include "session_files.hpp"
#include "session_queue.hpp"
#include "tray.hpp"
#include "tray_tick.hpp"
#include "utf8.hpp"

namespace zolva_fenik_lib {
namespace {

using platform::App;
using platform::Invoke;
using platform::Json;

// A frame's expected length: width × height × 4 needs 66 bits.
__extension__ typedef unsigned __int128 FrameLength;

// Writes digits backward from the end of a buffer; 40 holds the 39 digits of the largest 128-bit
// value. The do-while makes 0 give "0"; 300 gives "3", "0", "0" read forward.
std::string decimal(FrameLength value) {
  char digits[40];
  char* start = std::end(digits);
  do {
    *--start = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return {start, std::end(digits)};
}

// Answers with the raw JSON literal null.
void answer_null(Invoke& call) { call.reply.resolve_raw_json("null"); }

// --- main-thread commands -------------------------------------------------------

void app_log(App& app, Invoke& call) {
  auto line = platform::string_arg(call, "line");
  if (!line) return call.reply.reject(line.error().text);
  append_web_log_line(app, *line);
  answer_null(call);
}

void quit_app(App& app, Invoke& call) {
  // False means the event loop has ended, so the request went nowhere.
  const bool delivered = app.request_exit(0);
  answer_null(call);
  if (delivered) return;
  // The loop has ended already, so nothing else will end the process.
  app.cleanup_before_exit();
  // `_Exit` does not flush stdio buffers, so all output streams are flushed first.
  std::fflush(nullptr);
  std::_Exit(0);
}

void hide_popover_command(App& app, Invoke& call) {
  hide_popover(app);
  answer_null(call);
}

void show_popover_command(App& app, Invoke& call) {
  show_popover(app);
  answer_null(call);
}

void set_tray_frame(App& app, Invoke& call) {
  auto width = header_u32(call.headers, "x-w");
  if (!width) return call.reply.reject(width.error().text);
  auto height = header_u32(call.headers, "x-h");
  if (!height) return call.reply.reject(height.error().text);

  auto* body = std::get_if<platform::RawBody>(&call.body);
  if (body == nullptr) return call.reply.reject("expected a raw RGBA body");
  // Widened before multiplying: 4294967295 × 4294967295 × 4 would overflow 64 bits.
  const FrameLength expected = FrameLength{*width} * *height * 4;
  // The size is checked before the bytes are moved into the image.
  if (body->bytes.size() != expected) {
    return call.reply.reject("body is " + std::to_string(body->bytes.size()) + " bytes, expected " + decimal(expected));
  }

  const auto tray = main_tray(app);
  if (!tray) return call.reply.reject("tray icon not found");
  // The body is the call's own: its bytes become the image without a copy.
  auto status = tray->set_icon(platform::Image{*width, *height, std::move(body->bytes)}, true);
  if (!status) return call.reply.reject(status.error().text);
  answer_null(call);
}

void set_tray_title(App& app, Invoke& call) {
  auto title = platform::string_arg(call, "title");
  if (!title) return call.reply.reject(title.error().text);
  const auto tray = main_tray(app);
  if (!tray) return call.reply.reject("tray icon not found");

  // A title that is empty or only white space becomes no title at all.
  const std::string_view trimmed = utf8::trim_white_space(*title);
  std::optional<std::string> shown;
  if (!trimmed.empty()) shown.emplace(trimmed);
  auto status = tray->set_title(std::move(shown));
  if (!status) return call.reply.reject(status.error().text);
  answer_null(call);
}

void update_tray_menu(App& app, Invoke& call) {
  auto signed_in = platform::bool_arg(call, "signedIn");
  if (!signed_in) return call.reply.reject(signed_in.error().text);
  auto paused = platform::bool_arg(call, "paused");
  if (!paused) return call.reply.reject(paused.error().text);

  // A menu item that cannot change is nothing the page could act on, so each
  // failure is dropped and the next change still runs.
  if (const TrayMenu* menu = app.try_state<TrayMenu>()) {
    if (menu->search_item) (void)menu->search_item->set_enabled(*signed_in);
    if (menu->pause_item) {
      (void)menu->pause_item->set_enabled(*signed_in);
      (void)menu->pause_item->set_text(*paused ? "Resume" : "Pause for 1 hour");
    }
    if (menu->sign_out_item) (void)menu->sign_out_item->set_enabled(*signed_in);
  }
  answer_null(call);
}

// --- session token commands -------------------------------------------------------
//
// The arguments are read on the main thread, as the call arrives, so that the
// call takes its place in its file's queue in arrival order; the file work
// then runs on the blocking pool, and the log line and the answer on a worker.

// Any thread but the main thread: waits for the blocking pool.
template <class Work>
auto run_blocking(App& app, Work work) {
  // Blocks the calling thread until the pool task ends, so it must never run on the main thread.
  auto answer = app.runtime().spawn_blocking(std::move(work));
  return platform::Runtime::join(answer);
}

void save_token_work(App& app, Invoke& call, const SessionFile& file, const std::string& value) {
  // The lambda captures `file` and `value` by reference; `join` waits for the work before either
  // goes out of scope.
  auto done = run_blocking(app, [&file, &value] { return save_token_blocking(file, value); });
  // Failure here means the pool task itself failed, which is separate from the save's own status.
  if (!done) return call.reply.reject(done.error().text);
  const platform::Status& saved = *done;
  if (!saved) {
    log_line(app, "session save (file): error " + saved.error().text);
    return call.reply.reject(saved.error().text);
  }
  log_line(app, "session save (file): ok");
  answer_null(call);
}

void load_token_work(App& app, Invoke& call, const SessionFile& file) {
  auto done = run_blocking(app, [&file] { return load_token_blocking(file); });
  if (!done) return call.reply.reject(done.error().text);
  auto& loaded = *done;
  if (!loaded) {
    log_line(app, "session load (file): error " + loaded.error().text);
    return call.reply.reject(loaded.error().text);
  }
  // A path that is not a regular file is answered null, like a missing token, but logged apart.
  if (loaded->not_a_file) {
    log_line(app, "session load (file): empty (not a regular file)");
    return answer_null(call);
  }
  if (!loaded->text) {
    log_line(app, "session load (file): empty");
    return answer_null(call);
  }
  log_line(app, "session load (file): found");
  // A found token is answered as a JSON string.
  call.reply.resolve(Json(std::move(*loaded->text)));
}

void clear_token_work(App& app, Invoke& call, const SessionFile& file) {
  auto done = run_blocking(app, [&file] { return clear_token_blocking(file); });
  if (!done) return call.reply.reject(done.error().text);
  // Clearing logs nothing, unlike save and load.
  if (const platform::Status& cleared = *done; !cleared) return call.reply.reject(cleared.error().text);
  answer_null(call);
}

// Main thread. Queues `work` (the call, its file and the extra argument) behind
// the calls on the same file.
template <class Work, class... Extra>
void queue_session_call(App& app, Invoke& call, std::string key, Work work, Extra... extra) {
  // The queue is keyed by file name, so calls whose keys give the same file share one order.
  std::string file_name = session_file_name(key);
  SessionFile file{app.app_data_dir(), std::move(key)};
  // `call` is moved into the closure and must not be used by the caller afterwards. The extra
  // arguments are captured by value.
  session_queue(app).run_in_order(std::move(file_name),
                                  [&app, work, moved = std::move(call), file = std::move(file), extra...]() mutable {
                                    work(app, moved, file, extra...);
                                  });
}

void save_token(App& app, Invoke& call) {
  auto key = platform::string_arg(call, "key");
  if (!key) return call.reply.reject(key.error().text);
  auto value = platform::string_arg(call, "value");
  if (!value) return call.reply.reject(value.error().text);
  queue_session_call(app, call, std::move(*key), save_token_work, std::move(*value));
}

void load_token(App& app, Invoke& call) {
  auto key = platform::string_arg(call, "key");
  if (!key) return call.reply.reject(key.error().text);
  queue_session_call(app, call, std::move(*key), load_token_work);
}

void clear_token(App& app, Invoke& call) {
  auto key = platform::string_arg(call, "key");
  if (!key) return call.reply.reject(key.error().text);
  queue_session_call(app, call, std::move(*key), clear_token_work);
}

// Pairs a command name with its main-thread handler.
struct Command {
  std::string_view name;
  void (*run)(App&, Invoke&);
};

// set_tray_frame first: the page sends it up to ten times a second.
constexpr Command kCommands[] = {
    {"set_tray_frame", set_tray_frame},
    {"app_log", app_log},
    {"set_tray_title", set_tray_title},
    {"update_tray_menu", update_tray_menu},
    {"hide_popover", hide_popover_command},
    {"show_popover_cmd", show_popover_command},
    {"save_token", save_token},
    {"load_token", load_token},
    {"clear_token", clear_token},
    {"quit_app", quit_app},
};

}  // namespace

// Scans `kCommands` in order and runs the first name that matches.
bool command_dispatcher(App& app, Invoke& call) {
  PLATFORM_ASSERT_MAIN_THREAD();
  for (const Command& command : kCommands) {
    if (command.name == call.command) {
      command.run(app, call);
      return true;
    }
  }
  return false;
}

// Reads the first value of the header. One leading "+" is allowed, so "+12" gives 12, but "++1",
// "-1", "" and "+" are refused.
platform::Result<std::uint32_t> header_u32(const platform::Headers& headers, std::string_view name) {
  const auto invalid = [&] { return platform::fail("missing or invalid header " + std::string(name)); };
  const auto value = headers.first(name);
  if (!value) return invalid();
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return invalid();
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return invalid();
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // The range is checked per digit, so any value above 4294967295 is refused long before the
    // 64-bit total could overflow.
    if (number > std::numeric_limits<std::uint32_t>::max()) return invalid();
  }
  return static_cast<std::uint32_t>(number);
}

}  // namespace zolva_fenik_lib
