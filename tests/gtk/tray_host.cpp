/*
 * Runs a helper tray host as a child process and talks to it in JSON lines: command writes one
 * request to its input and waits for the reply naming it, while read_next keeps one asynchronous
 * line read pending on its output and stores every parsed line. wait_for scans the stored messages
 * while the main loop spins, and each message can be matched once, tracked by a used_ flag at the
 * same index. Messages arrive only while the main loop runs.
 */
#include "tray_host.hpp"

#include <gtest/gtest.h>

#include "desktop_session.hpp"

namespace zf_test {

using platform::Json;

TrayHost::TrayHost(bool notifications, std::chrono::milliseconds answer_delay) {
  GError* error = nullptr;
  const std::string slow = "--slow-notifications=" + std::to_string(answer_delay.count());
  // Both pipes are opened: stdin carries the commands and stdout carries the host's messages.
  process_ = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                              &error, ZF_SYSTEM_PYTHON, ZF_TRAY_HOST,
                              notifications ? "--notifications" : nullptr, slow.c_str(), nullptr);
  if (!process_) {
    ADD_FAILURE() << "cannot start the tray host: " << error->message;
    g_error_free(error);
    return;
  }
  out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  cancel_ = g_cancellable_new();
  read_next();
}

TrayHost::~TrayHost() {
  if (!process_) return;
  // Cancelling first makes the pending read finish with an error, so its callback returns before
  // touching this object.
  g_cancellable_cancel(cancel_);
  // Closing its input ends the host.
  g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
  bool done = false;
  g_subprocess_wait_async(process_, nullptr, [](GObject*, GAsyncResult*, gpointer flag) {
    *static_cast<bool*>(flag) = true;
  }, &done);
  // The host gets ten seconds to exit while the loop spins; after that it is killed.
  if (!spin_until([&] { return done; }, std::chrono::seconds(10))) g_subprocess_force_exit(process_);
  // A turn of the loop lets the cancelled read's callback run while out_ and cancel_ are still
  // alive.
  spin_for(std::chrono::milliseconds(0));
  g_object_unref(out_);
  g_object_unref(cancel_);
  g_object_unref(process_);
}

void TrayHost::read_next() {
  g_data_input_stream_read_line_async(
      out_, G_PRIORITY_DEFAULT, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        gsize length = 0;
        GError* error = nullptr;
        char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
        // Any error, cancellation included, ends reading: no further read is queued.
        if (error) {
          g_error_free(error);
          return;  // cancelled: the host is going, and `data` with it
        }
        // A null line without an error means the host closed its output, so reading stops.
        if (!line) return;
        auto* self = static_cast<TrayHost*>(data);
        // Parsing without exceptions keeps a bad line as a discarded value instead of throwing
        // inside the callback.
        auto message = Json::parse(line, nullptr, false);
        g_free(line);
        self->messages_.push_back(std::move(message));
        // used_ grows with messages_, so both always share indices.
        self->used_.push_back(false);
        self->read_next();
      },
      this);
}

Json TrayHost::wait_for(const std::function<bool(const Json&)>& match) {
  Json found;
  const bool ok = spin_until([&] {
    for (std::size_t i = taken_; i < messages_.size(); ++i) {
      if (!used_[i] && match(messages_[i])) {
        // Marking the message used keeps a later wait from being handed the same one.
        used_[i] = true;
        found = messages_[i];
        return true;
      }
    }
    return false;
  });
  // On timeout the test fails, every message received is listed, and a null Json is returned.
  if (!ok) {
    std::string seen;
    for (const auto& m : messages_) seen += m.dump() + "\n";
    ADD_FAILURE() << "the tray host never sent the awaited message; it sent:\n" << seen;
  }
  return found;
}

Json TrayHost::wait_for_event(const std::string& event) {
  return wait_for([&](const Json& m) { return m.value("event", "") == event; });
}

Json TrayHost::wait_for_signal(const std::string& member) {
  return wait_for([&](const Json& m) { return m.value("event", "") == "signal" && m.value("member", "") == member; });
}

Json TrayHost::command(Json request) {
  const auto name = request.at("cmd").get<std::string>();
  const auto line = request.dump() + "\n";
  GError* error = nullptr;
  if (!g_output_stream_write_all(g_subprocess_get_stdin_pipe(process_), line.data(), line.size(), nullptr, nullptr,
                                 &error)) {
    ADD_FAILURE() << "cannot write to the tray host: " << error->message;
    g_error_free(error);
    return Json();
  }
  // Replies are matched by command name alone; one carrying an error fails the test but is still
  // returned.
  auto reply = wait_for([&](const Json& m) { return m.value("reply", "") == name; });
  if (reply.contains("error")) ADD_FAILURE() << name << " failed in the host: " << reply["error"];
  return reply;
}

}  // namespace zf_test
