// What one wake-up of a thread costs on this machine at this moment: a thread
// that only sleeps 10 ms at a time, for the given number of seconds, then
// prints {"wakes": N, "cpu_ns": T}. Where a wake-up costs hundreds of
// microseconds (a busy or virtualised machine), an idle cost in CPU % is
// mostly wake-ups times that cost.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

long long thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const long long start = thread_cpu_ns();
  long wakes = 0;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++wakes;
  }
  std::printf("{\"wakes\": %ld, \"cpu_ns\": %lld}\n", wakes, thread_cpu_ns() - start);
  return 0;
}
