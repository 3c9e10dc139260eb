// A program that restarts itself once through the process component, for
// tests that need a real re-execution.
//
//   process_helper MARKER [ARG...]
//
// Each start appends to MARKER a line "start pid={pid}" (the first) or
// "restart pid={pid}" (a later one), then one line "arg:{arg}" per argument.
// The first start restarts through "plugin:process|restart"; a later one
// ends through "plugin:process|exit" with code 7. An argument
// "--replace-with=PATH" makes the first start rename PATH over its own
// executable before the restart, as an installed update would.
// Exit codes: 7 after a restart, 3 when the restart failed, 2 on a set-up
// failure.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/process.hpp"
#include "platform/running_executable.hpp"

namespace {

platform::Invoke command(std::string name, platform::Json args, std::string* rejection) {
  platform::Invoke call;
  call.command = std::move(name);
  call.body = std::move(args);
  call.window_label = "popover";
  call.reply = platform::Reply([rejection](bool ok, std::string text) {
    if (!ok) *rejection = std::move(text);
  });
  return call;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path marker = argv[1];
  const bool first = !std::filesystem::exists(marker);
  {
    std::ofstream out(marker, std::ios::app);
    out << (first ? "start" : "restart") << " pid=" << ::getpid() << "\n";
    for (int i = 1; i < argc; ++i) out << "arg:" << argv[i] << "\n";
    if (!out) return 2;
  }

  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::Process>());
  auto app = builder.build(platform::Context{}, std::make_unique<platform::headless::HeadlessBackend>());
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text.c_str());
    return 2;
  }
  auto& backend = static_cast<platform::headless::HeadlessBackend&>((*app)->backend());
  std::string rejection;

  if (first) {
    const std::string replace_flag = "--replace-with=";
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind(replace_flag, 0) != 0) continue;
      auto self = platform::running_executable();
      if (!self || std::rename(arg.substr(replace_flag.size()).c_str(), self->c_str()) != 0) return 2;
    }
    backend.invoke(command("plugin:process|restart", platform::Json::object(), &rejection));
    std::fprintf(stderr, "restart failed: %s\n", rejection.c_str());
    return 3;
  }

  backend.invoke(command("plugin:process|exit", {{"code", 7}}, &rejection));
  if (!rejection.empty()) {
    std::fprintf(stderr, "exit refused: %s\n", rejection.c_str());
    return 2;
  }
  return (*app)->run([](platform::App&, const platform::RunEvent&) {});
}
