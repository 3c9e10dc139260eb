// A program that starts like the application does with respect to deep
// links: the single-instance guard, then the deep-link component, whose
// running instance hands a later start's arguments to the deep-link
// component from on_second_instance.
//
// Settings come from the environment, so that every argument is free to be
// a link:
//   DL_TEST_ID      bundle identifier
//   DL_TEST_OUT     the running instance writes "{out}.ready" with its
//                   current URLs (JSON) once it listens, then "{out}" with
//                   {"events": [[name, payload], ...], "current": ...}
//   DL_TEST_EXPECT  how many later starts the running instance waits for
//   XDG_RUNTIME_DIR as usual
// Exit codes: 0 handed over, or ran and saw what it expected; 2 the build
// failed; 3 the later starts did not come.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/app.hpp"
#include "platform/deep_link.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/single_instance.hpp"

namespace {

using namespace std::chrono_literals;
using platform::Json;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool write_file(const std::string& path, const std::string& bytes) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << bytes;
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  return !error;
}

Json current_json(platform::DeepLink& deep_link) {
  auto urls = deep_link.current();
  return urls ? Json(*urls) : Json(nullptr);
}

}  // namespace

int main() {
  const std::string out = env("DL_TEST_OUT");
  const unsigned expect = static_cast<unsigned>(std::strtoul(env("DL_TEST_EXPECT").c_str(), nullptr, 10));
  std::atomic<unsigned> starts = 0;

  platform::AppBuilder builder;
  builder.component(std::make_unique<platform::single_instance::SingleInstance>(
      [&](platform::App& app, std::vector<std::string> args, std::string) {
        // What the shell's on_second_instance does besides showing the popover.
        if (auto* deep_link = platform::deep_link(app)) deep_link->handle_second_instance_args(app, args);
        if (++starts >= expect) app.loop().post([&app] { app.request_exit(0); });
      }));
  builder.component(std::make_unique<platform::DeepLink>());

  platform::Context context;
  context.config.identifier = env("DL_TEST_ID");
  context.config.plugins["deep-link"] = Json::parse(R"({"desktop": {"schemes": ["zolva-fenik"]}})");
  platform::WindowConfig popover;
  popover.label = "popover";
  context.config.app.windows.push_back(popover);

  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  auto* headless = backend.get();
  auto app = builder.build(std::move(context), std::move(backend));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().text.c_str());
    return 2;
  }
  auto& deep_link = *platform::deep_link(**app);
  if (!write_file(out + ".ready", current_json(deep_link).dump())) return 2;

  std::jthread deadline([&app](std::stop_token stop) {
    std::mutex nap_mutex;
    std::condition_variable_any nap;
    std::unique_lock lock(nap_mutex);
    nap.wait_for(lock, stop, 60s, [] { return false; });
    if (!stop.stop_requested()) (*app)->request_exit(3);
  });
  const int code = (*app)->run([](platform::App&, const platform::RunEvent&) {});
  deadline.request_stop();
  if (code != 0) return code;

  Json events = Json::array();
  for (const auto& [name, payload] : headless->window("popover")->events) {
    events.push_back(Json::array({name, Json::parse(payload)}));
  }
  const Json result = {{"events", events}, {"current", current_json(deep_link)}};
  return write_file(out, result.dump()) ? 0 : 2;
}
