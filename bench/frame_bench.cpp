// One tray frame through the whole command path on the headless backend:
// the call as the platform delivers it (a 40 × 36 RGBA body), the dispatch,
// the two header reads, the length check and the hand-over of the image to
// the tray icon, which drops the previous frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "commands.hpp"
#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"

namespace {

constexpr std::uint32_t kWidth = 40;
constexpr std::uint32_t kHeight = 36;

std::unique_ptr<platform::App> make_app() {
  platform::Context context;
  context.config.product_name = "Zolva Fenik";
  context.config.identifier = "com.zolva.fenik";
  platform::AppBuilder builder;
  builder.invoke_handler(zolva_fenik_lib::command_dispatcher);
  auto app = builder.build(std::move(context), std::make_unique<platform::headless::HeadlessBackend>());
  if (!app) throw std::runtime_error(app.error().text);
  platform::TrayIconOptions tray;
  tray.id = "main";
  if (auto made = (*app)->create_tray(std::move(tray)); !made) throw std::runtime_error(made.error().text);
  return std::move(app).value();
}

void BM_SetTrayFrame(benchmark::State& state) {
  auto app = make_app();
  const std::vector<std::uint8_t> frame(std::size_t{kWidth} * kHeight * 4, 0x80);
  const platform::Headers headers({{"content-type", "application/octet-stream"}, {"x-w", "40"}, {"x-h", "36"}});
  std::uint64_t answered = 0;
  platform::Reply::Sender sender = [&answered](bool ok, const std::string&) { answered += ok ? 1 : 0; };

  for (auto _ : state) {
    platform::Invoke call{.command = "set_tray_frame",
                          .body = platform::RawBody{frame},
                          .headers = headers,
                          .window_label = {},
                          .webview_label = {},
                          .reply = platform::Reply(sender)};
    benchmark::DoNotOptimize(zolva_fenik_lib::command_dispatcher(*app, call));
  }
  if (answered != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a frame was refused");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_SetTrayFrame);

}  // namespace
