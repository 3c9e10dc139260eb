#pragma once
// The main thread is the thread that created the event loop. Functions that
// must run there say so at their declaration and check it in debug builds.

#include <cassert>

namespace platform {

// Any thread.
bool on_main_thread() noexcept;

// Main thread only: records the calling thread as the main thread. Called by
// an event loop when it is created.
void mark_main_thread() noexcept;

}  // namespace platform

#define PLATFORM_ASSERT_MAIN_THREAD() assert(::platform::on_main_thread() && "must run on the main thread")
