#pragma once
// The pages' notifications (`new Notification(...)`) on the desktop's
// notification service, org.freedesktop.Notifications, sent from here rather
// than by WebKit itself. WebKit asks the service for its capabilities once
// per process, waiting 20 ms for the answer; when the answer is later than
// that (a busy desktop, a service started on demand) it shows no
// notification for the rest of the process's life. Here every call waits as
// long as D-Bus calls usually do, and each notification is tried on its own.
//
// A click on a notification's default action reaches the page's `onclick`;
// a notification the desktop closes, or the page closes, is closed on the
// other side too.

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Main thread. Takes over the "show-notification" signal of `view`.
void forward_page_notifications(WebKitWebView* view);

}  // namespace platform::gtk
