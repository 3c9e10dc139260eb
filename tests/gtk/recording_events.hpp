#pragma once
// What a backend reports, kept for the test to look at, with the test's own
// answers to the page's commands.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.hpp"

namespace zf_test {

struct WindowEventRecord {
  std::string label;
  platform::WindowEvent event;
};

class RecordingEvents final : public platform::BackendEvents {
 public:
  std::vector<WindowEventRecord> window_events;
  std::vector<std::pair<std::string, platform::TrayIconEvent>> tray_events;
  std::vector<std::pair<std::string, std::string>> menu_events;  // tray id, item id
  std::vector<std::pair<std::string, platform::TrayHostState>> host_states;
  std::vector<platform::Invoke> calls;  // answered ones keep their data, not their reply
  // Answers close requests: true refuses them.
  bool prevent_close = false;
  // The test's command handler; an unhandled call is rejected.
  std::function<void(platform::Invoke&)> on_call;

  void on_window_event(std::string_view label, const platform::WindowEvent& event) override {
    if (const auto* close = std::get_if<platform::CloseRequested>(&event); close && prevent_close) {
      close->prevent_close();
    }
    window_events.push_back({std::string(label), event});
  }
  void on_tray_event(std::string_view tray_id, const platform::TrayIconEvent& event) override {
    tray_events.emplace_back(std::string(tray_id), event);
  }
  void on_tray_menu_event(std::string_view tray_id, const platform::MenuEvent& event) override {
    menu_events.emplace_back(std::string(tray_id), event.id);
  }
  void on_tray_host(std::string_view tray_id, platform::TrayHostState state) override {
    host_states.emplace_back(std::string(tray_id), state);
  }
  void on_run_event(const platform::RunEvent&) override {}
  void on_invoke(platform::Invoke call) override {
    if (on_call) on_call(call);
    if (!call.reply.answered()) call.reply.reject("no handler for " + call.command);
    calls.push_back(std::move(call));
  }

  const platform::Invoke* call(std::string_view command) const {
    for (const auto& c : calls) {
      if (c.command == command) return &c;
    }
    return nullptr;
  }
};

}  // namespace zf_test
