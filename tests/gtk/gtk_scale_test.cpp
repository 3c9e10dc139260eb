// Physical pixels on a screen that GTK scales by 2 (GDK_SCALE=2, set before
// GTK starts): monitors, the pointer and windows are reported in X pixels,
// and a window lands on a multiple of the scale.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "desktop_session.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "recording_events.hpp"

namespace zf_test {
namespace {

// Before main, and so before any test opens the display.
[[maybe_unused]] const int g_scale_set = setenv("GDK_SCALE", "2", 1);

TEST(GtkScale, MonitorsPointerAndWindowsAreInPhysicalPixels) {
  platform::gtk::GtkBackend backend;
  RecordingEvents events;
  platform::Context context;
  context.config.identifier = "com.zolva.fenik.test";
  context.config.product_name = "Zolva Test";
  ASSERT_TRUE(backend.init(events, context));

  auto monitors = backend.monitors();
  ASSERT_TRUE(monitors);
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ(monitors->front().size, (platform::PhysicalSize{1280, 800}));
  EXPECT_EQ(monitors->front().scale_factor, 2.0);

  // GDK takes logical points: (320, 10) is X pixel (640, 20).
  GdkDisplay* display = gdk_display_get_default();
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                  gdk_display_get_default_screen(display), 320, 10);
  gdk_display_sync(display);
  auto cursor = backend.cursor_position();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(*cursor, (platform::PhysicalPoint{640, 20}));

  platform::WindowConfig config;
  config.label = "popover";
  config.url = "about:blank";
  config.width = 372;
  config.height = 560;
  config.resizable = false;
  config.decorations = false;
  config.visible = false;
  auto window = backend.create_window(config);
  ASSERT_TRUE(window) << window.error().text;
  EXPECT_EQ(*(*window)->outer_size(), (platform::PhysicalSize{744, 1120}));
  ASSERT_TRUE((*window)->set_position({1051, 31}));
  ASSERT_TRUE((*window)->show());
  spin_for(std::chrono::milliseconds(300));
  EXPECT_EQ(*(*window)->outer_position(), (platform::PhysicalPosition{1050, 30}));
  EXPECT_EQ(*(*window)->outer_size(), (platform::PhysicalSize{744, 1120}));
  auto monitor = (*window)->current_monitor();
  ASSERT_TRUE(monitor && monitor->has_value());
  EXPECT_EQ((*monitor)->scale_factor, 2.0);
}

}  // namespace
}  // namespace zf_test
