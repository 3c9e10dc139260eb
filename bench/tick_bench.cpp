// One tick's JSON text, ten times a second for the life of the process.

#include <benchmark/benchmark.h>

#include <cfloat>
#include <string>

#include "tray_tick.hpp"

namespace {

using zolva_fenik_lib::TrayTick;

// A pointer and an icon on a scale-2 monitor: halves and whole values.
void BM_TrayTickJsonTypical(benchmark::State& state) {
  const TrayTick tick{{{412.5, 14.5}}, {{350.0, 0.0, 22.0, 12.0}}};
  for (auto _ : state) {
    auto text = zolva_fenik_lib::tray_tick_json(tick);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TrayTickJsonTypical);

// A fractional scale factor leaves 16- and 17-digit numbers.
void BM_TrayTickJsonFractionalScale(benchmark::State& state) {
  const TrayTick tick{{{825.0 / 1.1, 29.0 / 1.1}}, {{700.0 / 1.1, 0.0, 44.0 / 1.1, 24.0 / 1.1}}};
  for (auto _ : state) {
    auto text = zolva_fenik_lib::tray_tick_json(tick);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TrayTickJsonFractionalScale);

// The longest numbers there are: exponent form with 17 digits.
void BM_TrayTickJsonLongest(benchmark::State& state) {
  const TrayTick tick{{{-DBL_MAX, -DBL_MIN}}, {{-DBL_MAX, -DBL_MIN, -1.2345678901234567e-100, -9.876543210987654e200}}};
  for (auto _ : state) {
    auto text = zolva_fenik_lib::tray_tick_json(tick);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TrayTickJsonLongest);

void BM_TrayTickJsonNothingKnown(benchmark::State& state) {
  const TrayTick tick{};
  for (auto _ : state) {
    auto text = zolva_fenik_lib::tray_tick_json(tick);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TrayTickJsonNothingKnown);

}  // namespace
