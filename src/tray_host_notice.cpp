/*
 * Turns the shell's reports about the tray icon's host into at most two lines. A small state
 * machine picks the line and the next state, and a hook closure keeps that state between calls and
 * writes each line to standard error and to the log.
 */
#include "tray_host_notice.hpp"

#include <cstdio>
#include <memory>

#include "log.hpp"
#include "platform/thread_check.hpp"

namespace zolva_fenik_lib {

TrayHostStep tray_host_step(TrayHostTold told, platform::TrayHostState state) {
  using platform::TrayHostState;
  switch (told) {
    case TrayHostTold::Nothing:
      if (state == TrayHostState::Missing) return {TrayHostTold::Waiting, kTrayHostMissingLine};
      return {TrayHostTold::Settled, std::nullopt};
    case TrayHostTold::Waiting:
      if (state == TrayHostState::Registered) return {TrayHostTold::Settled, kTrayHostRegisteredLine};
      return {TrayHostTold::Waiting, std::nullopt};
    case TrayHostTold::Settled:
      break;
  }
  return {TrayHostTold::Settled, std::nullopt};
}

platform::TrayHostHook tray_host_notice() {
  // The shared_ptr gives every copy of the hook one common state, so the lines are not written
  // again by a copy.
  auto told = std::make_shared<TrayHostTold>(TrayHostTold::Nothing);
  return [told](platform::App& app, platform::TrayHostState state) {
    PLATFORM_ASSERT_MAIN_THREAD();
    const auto step = tray_host_step(*told, state);
    *told = step.told;
    if (!step.line) return;
    std::fprintf(stderr, "zolva-fenik: %.*s\n", static_cast<int>(step.line->size()), step.line->data());
    std::fflush(stderr);
    log_line(app, *step.line);
  };
}

}  // namespace zolva_fenik_lib
