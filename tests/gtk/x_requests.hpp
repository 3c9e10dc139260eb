#pragma once
// What this process has asked of the X server, for tests that check a path
// costs no trip to it. Kept apart so that Xlib's macros (Status, None, ...)
// stay out of the tests' own files.

namespace zf_test {

// Main thread, with the default GDK display open. Requests sent on it so far
// (Xlib's serial): two readings differ by the requests sent between them.
unsigned long x_requests_sent();

}  // namespace zf_test
