/*
 * Records which thread is the main one so that on_main_thread can compare against it; until
 * mark_main_thread runs, the default id matches no thread.
 */
#include "platform/thread_check.hpp"

#include <atomic>
#include <thread>

namespace platform {
namespace {
std::atomic<std::thread::id> main_thread_id{};
}

bool on_main_thread() noexcept { return main_thread_id.load(std::memory_order_acquire) == std::this_thread::get_id(); }

void mark_main_thread() noexcept { main_thread_id.store(std::this_thread::get_id(), std::memory_order_release); }

}  // namespace platform
