// The tray icon as a StatusNotifierItem, seen from a stand-in panel on a
// private session bus: registration, properties, the dbusmenu menu, clicks.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <filesystem>
#include <optional>

#include "desktop_session.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/panel_edge.hpp"
#include "platform/positioner.hpp"
#include "recording_events.hpp"
#include "tray_host.hpp"
#include "x_requests.hpp"

namespace zf_test {
namespace {

using platform::Json;

// Encodes the bytes with GLib's base64 and frees GLib's buffer; this is the text form that
// `pixmap_of` builds for comparing with the IconPixmap the host reports.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// A 40 by 36 black image whose alpha counts up, so that every pixel differs.
platform::Image icon_frame(std::uint8_t seed) {
  // Every RGB byte stays 0; only alpha is set, to the low eight bits of `i + seed`. With seed 9,
  // pixel 300 gets 309 mod 256 = 53.
  platform::Image image{40, 36, std::vector<std::uint8_t>(40 * 36 * 4, 0)};
  for (std::size_t i = 0; i < 40 * 36; ++i) image.rgba[i * 4 + 3] = static_cast<std::uint8_t>(i + seed);
  return image;
}

// Reorders each RGBA pixel into ARGB with the colour bytes zeroed: alpha first, then 0, 0, 0. This
// is how a template icon is expected to be drawn for a light panel.
std::vector<std::uint8_t> argb_of_black(const platform::Image& image) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) out.insert(out.end(), {image.rgba[i + 3], 0, 0, 0});
  return out;
}

// Same reordering as `argb_of_black`, but each pixel becomes alpha, 255, 255, 255. This is the
// template icon as expected under a dark theme or a dark Plasma scheme.
std::vector<std::uint8_t> argb_of_white(const platform::Image& image) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) out.insert(out.end(), {image.rgba[i + 3], 255, 255, 255});
  return out;
}

// IconPixmap as a host reads it: one 40 by 36 image of `argb`.
Json pixmap_of(const std::vector<std::uint8_t>& argb) { return Json::array({Json::array({40, 36, base64(argb)})}); }

// The icon's IconPixmap as the host reads it now.
Json icon_pixmap(TrayHost& host) { return host.command({{"cmd", "getall"}})["props"]["IconPixmap"]; }

// Each test gets a freshly initialised backend. The identifier and product name set here come back
// as the icon's Id and Title properties.
class GtkTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.config.identifier = "com.zolva.fenik.test";
    context_.config.product_name = "Zolva Fenik";
    auto status = backend_.init(events_, context_);
    ASSERT_TRUE(status) << status.error().text;
  }

  // Creates one menu item and keeps it in `items_` under its id, so that a test can change its
  // text or its enabled state after the menu has been built.
  std::shared_ptr<platform::MenuItemBackend> item(const char* id, const char* text, bool enabled,
                                                  std::optional<std::string> accelerator = std::nullopt) {
    auto made = backend_.create_menu_item({id, text, enabled, std::move(accelerator)});
    EXPECT_TRUE(made) << (made ? "" : made.error().text);
    items_[id] = *made;
    return *made;
  }

  // The application's own tray: seven entries and the template icon.
  std::unique_ptr<platform::TrayBackend> make_tray() {
    // The layout and context-menu tests index these entries by position 0 to 6, so their order and
    // the two separators must stay as they are.
    std::vector<platform::MenuEntry> entries{
        item("open", "Open Zolva", true),
        item("search", "Search Now", false),
        item("pause", "Pause for 1 hour", false),
        platform::Separator{},
        item("sign_out", "Sign Out", false),
        platform::Separator{},
        item("quit", "Quit Zolva Fenik", true, "CmdOrCtrl+Q"),
    };
    auto menu = backend_.create_menu(entries);
    EXPECT_TRUE(menu) << (menu ? "" : menu.error().text);
    platform::TrayIconSpec spec;
    spec.id = "main";
    spec.icon = icon_frame(0);
    // A template icon is recoloured by the panel's tone: black on a light panel and white on a
    // dark one, as the IconPixmap checks below expect.
    spec.icon_is_template = true;
    spec.tooltip = "Zolva Fenik";
    spec.menu = *menu;
    // With this off, a left click is reported as a TrayClick and does not open the menu;
    // `ActivateIsALeftClickAtThePoint` relies on that.
    spec.menu_on_left_click = false;
    auto tray = backend_.create_tray(spec);
    EXPECT_TRUE(tray) << (tray ? "" : tray.error().text);
    return tray ? std::move(*tray) : nullptr;
  }

  platform::gtk::GtkBackend backend_;
  RecordingEvents events_;
  platform::Context context_;
  std::map<std::string, std::shared_ptr<platform::MenuItemBackend>> items_;
};

TEST_F(GtkTrayTest, RegistersWithTheWatcherAndShowsItsProperties) {
  TrayHost host;
  host.wait_for_event("watcher");
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  const auto registered = host.wait_for_event("registered");
  EXPECT_EQ(registered["path"], "/StatusNotifierItem");
  // The tray's bus name is only checked for its prefix; the rest of the name is not fixed by the
  // test.
  EXPECT_TRUE(registered["bus"].get<std::string>().starts_with("org.kde.StatusNotifierItem-"));

  const auto props = host.command({{"cmd", "getall"}})["props"];
  EXPECT_EQ(props["Category"], "ApplicationStatus");
  EXPECT_EQ(props["Id"], "com.zolva.fenik.test");
  EXPECT_EQ(props["Title"], "Zolva Fenik");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(props["ItemIsMenu"], false);
  EXPECT_EQ(props["Menu"], "/MenuBar");
  EXPECT_EQ(props["XAyatanaLabel"], "");
  // The ToolTip tuple is icon name, icon pixmaps, title and description; only the title is filled,
  // with the tooltip text.
  EXPECT_EQ(props["ToolTip"], (Json{"", Json::array(), "Zolva Fenik", ""}));
  // A template image on a light panel (no desktop named): black, alpha kept.
  EXPECT_TRUE(props["IconPixmap"] == pixmap_of(argb_of_black(icon_frame(0))))
      << "IconPixmap differs; size " << props["IconPixmap"][0][0] << "x" << props["IconPixmap"][0][1];
}

TEST_F(GtkTrayTest, IconAndLabelChangesAreSignalledAndReadBack) {
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  host.wait_for_event("registered");

  // The second argument marks the new frame as a template, so it is drawn black like the first
  // one.
  ASSERT_TRUE(tray->set_icon(icon_frame(9), true));
  host.wait_for_signal("NewIcon");
  EXPECT_TRUE(icon_pixmap(host) == pixmap_of(argb_of_black(icon_frame(9))))
      << "the new frame did not replace the icon";

  ASSERT_TRUE(tray->set_title("★ 3"));
  // XAyatanaNewLabel carries the label and a guide string. Clearing the title sends an empty label
  // rather than leaving the old one in place.
  EXPECT_EQ(host.wait_for_signal("XAyatanaNewLabel")["args"], (Json{"★ 3", ""}));
  EXPECT_EQ(host.command({{"cmd", "getall"}})["props"]["XAyatanaLabel"], "★ 3");
  ASSERT_TRUE(tray->set_title(std::nullopt));
  EXPECT_EQ(host.wait_for_signal("XAyatanaNewLabel")["args"], (Json{"", ""}));

  // 40 × 36 pixels × 4 bytes means 5760 bytes are needed, so a 10-byte buffer is refused with the
  // sizes named in the message.
  const auto bad = tray->set_icon(platform::Image{40, 36, std::vector<std::uint8_t>(10)}, true);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "tray icon of 40x36 pixels holds 10 bytes, expected 5760");
}

// A host reads IconPixmap after every NewIcon: the read is answered while
// the main thread is busy (here in a blocking call on a connection of the
// test's own, which the main loop does not serve), and no more once the
// icon is gone.
TEST_F(GtkTrayTest, IconPixmapReadsAreAnsweredWithoutTheMainThread) {
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  const auto registered = host.wait_for_event("registered");
  const auto bus = registered["bus"].get<std::string>();
  const auto path = registered["path"].get<std::string>();
  ASSERT_TRUE(tray->set_icon(icon_frame(5), true));

  GError* error = nullptr;
  // The reader uses a connection of its own, made synchronously and never attached to the main
  // loop. Its blocking call keeps the main thread busy, so the reply has to be produced somewhere
  // other than that thread.
  GDBusConnection* reader = g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(reader, nullptr) << error->message;
  const auto read = [&](const char* property, GError** failure) {
    // A standard Properties.Get on the item's interface, with a 5-second timeout. A hang therefore
    // ends as a failed call instead of a stuck test.
    return g_dbus_connection_call_sync(reader, bus.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", property),
                                       G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, failure);
  };

  GVariant* reply = read("IconPixmap", &error);
  ASSERT_NE(reply, nullptr) << error->message;
  GVariant* pixmaps = nullptr;
  g_variant_get(reply, "(v)", &pixmaps);
  ASSERT_TRUE(g_variant_is_of_type(pixmaps, G_VARIANT_TYPE("a(iiay)")));
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  // `@ay` keeps the pixel data as a GVariant, so it can be read as a fixed array with an element
  // size of 1.
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 36);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), argb_of_black(icon_frame(5)));
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);
  g_variant_unref(reply);

  // Destroying the tray unexports the icon. After that, the same Get must fail with an error
  // rather than return the last frame.
  tray.reset();
  reply = read("IconPixmap", &error);
  EXPECT_EQ(reply, nullptr) << "a removed icon still answered";
  if (reply) g_variant_unref(reply);
  // After the failing read, `error` holds that call's error; it is cleared here before the reader
  // connection is released.
  g_clear_error(&error);
  g_object_unref(reader);
}

TEST_F(GtkTrayTest, MenuLayoutShowsTheEntriesAndFollowsChanges) {
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  host.wait_for_event("registered");

  // The host fetches the dbusmenu layout under the menu path that the item announced.
  const auto layout = host.command({{"cmd", "layout"}});
  EXPECT_EQ(layout["menu"], "/MenuBar");
  const auto& entries = layout["items"];
  ASSERT_EQ(entries.size(), 7u) << layout;
  struct Expected {
    const char* label;  // nullptr: a separator
    bool enabled;
  };
  const Expected expected[] = {{"Open Zolva", true},       {"Search Now", false}, {"Pause for 1 hour", false},
                               {nullptr, true},           {"Sign Out", false},   {nullptr, true},
                               {"Quit Zolva Fenik", true}};
  for (std::size_t i = 0; i < 7; ++i) {
    const auto& props = entries[i]["props"];
    if (!expected[i].label) {
      EXPECT_EQ(props.value("type", ""), "separator") << i;
      continue;
    }
    EXPECT_EQ(props.value("label", ""), expected[i].label) << i;
    // dbusmenu leaves out properties at their default (enabled: true).
    EXPECT_EQ(props.value("enabled", true), expected[i].enabled) << i;
  }
  // CmdOrCtrl+Q becomes dbusmenu's shortcut form on this platform: one key combination listed as
  // Control followed by the lowercased key.
  EXPECT_EQ(entries[6]["props"]["shortcut"], Json::array({Json::array({"Control", "q"})}));
  EXPECT_FALSE(entries[0]["props"].contains("shortcut"));

  ASSERT_TRUE(items_["search"]->set_enabled(true));
  ASSERT_TRUE(items_["pause"]->set_text("Resume"));
  // Any dbusmenu signal is enough here. The fresh layout read right after it must then show both
  // the re-enabled item and the new label.
  host.wait_for([](const Json& m) { return m.value("event", "") == "signal" && m["interface"] == "com.canonical.dbusmenu"; });
  const auto changed = host.command({{"cmd", "layout"}})["items"];
  EXPECT_EQ(changed[1]["props"].value("enabled", true), true);
  EXPECT_EQ(changed[2]["props"].value("label", ""), "Resume");
}

TEST_F(GtkTrayTest, MenuClicksReachTheMenuHookWithTheItemId) {
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  host.wait_for_event("registered");

  // The host activates the entry by its label. The backend reports the tray id together with the
  // menu item's id.
  host.command({{"cmd", "click"}, {"label", "Quit Zolva Fenik"}});
  ASSERT_TRUE(spin_until([&] { return !events_.menu_events.empty(); }));
  EXPECT_EQ(events_.menu_events.front(), (std::pair<std::string, std::string>{"main", "quit"}));
  host.command({{"cmd", "click"}, {"label", "Open Zolva"}});
  ASSERT_TRUE(spin_until([&] { return events_.menu_events.size() == 2; }));
  EXPECT_EQ(events_.menu_events.back(), (std::pair<std::string, std::string>{"main", "open"}));
  EXPECT_TRUE(events_.tray_events.empty()) << "a menu click is not a click on the icon";
}

// Each host command is expected to produce exactly two TrayClick events, Down then Up, at a 1 by 1
// rectangle on the reported point.
TEST_F(GtkTrayTest, ActivateIsALeftClickAtThePoint) {
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  host.wait_for_event("registered");
  auto before = tray->rect();
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->has_value()) << "no rectangle before the first click";

  struct Case {
    const char* cmd;
    platform::MouseButton button;
  };
  const Case cases[] = {{"activate", platform::MouseButton::Left},
                        {"secondary", platform::MouseButton::Middle},
                        {"context_menu", platform::MouseButton::Right}};
  // x moves on by 10 for each case, so the kept rectangle can only match if it comes from the
  // latest click.
  int x = 812;
  for (const auto& c : cases) {
    events_.tray_events.clear();
    host.command({{"cmd", c.cmd}, {"x", x}, {"y", 5}});
    ASSERT_TRUE(spin_until([&] { return events_.tray_events.size() == 2; })) << c.cmd;
    const platform::Rect rect{platform::PhysicalPosition{x, 5}, platform::PhysicalSize{1, 1}};
    const platform::ButtonState states[] = {platform::ButtonState::Down, platform::ButtonState::Up};
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(events_.tray_events[i].first, "main");
      const auto* click = std::get_if<platform::TrayClick>(&events_.tray_events[i].second);
      ASSERT_NE(click, nullptr) << c.cmd;
      EXPECT_EQ(click->id, "main");
      EXPECT_EQ(click->button, c.button) << c.cmd;
      EXPECT_EQ(click->state, states[i]) << c.cmd;
      EXPECT_EQ(click->rect, rect) << c.cmd;
    }
    auto kept = tray->rect();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, rect) << "the last click's rectangle is kept for the tick";
    x += 10;
  }
}

// What the window manager announces as the room its panels leave, in the
// form it uses: x, y, width and height per desktop on the root window.
void announce_work_area(std::optional<std::array<long, 4>> area) {
  // Writes `_NET_WORKAREA` as four format-32 CARDINALs taken from longs, as Xlib passes 32-bit
  // property data. Passing nullopt deletes the property. The sync makes the server hold the change
  // before the backend reads it.
  GdkWindow* root = gdk_get_default_root_window();
  GdkAtom property = gdk_atom_intern_static_string("_NET_WORKAREA");
  if (area) {
    gdk_property_change(root, property, gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(area->data()), 4);
  } else {
    gdk_property_delete(root, property);
  }
  gdk_display_sync(gdk_display_get_default());
}

// Hosts report the click's point only. The popover is placed by the clicked
// panel's edge instead, so that it opens just beside the panel, never over
// the icon, and within the room the panels leave on the monitor (the display
// is 1280 by 800, the popover 372 by 560).
TEST_F(GtkTrayTest, AClickOnAPanelIsPlacedAtThePanelsEdge) {
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  host.wait_for_event("registered");

  struct Case {
    const char* panel;
    std::optional<std::array<long, 4>> work_area;
    int x, y;
    platform::PhysicalPosition edge;
    platform::PhysicalPosition popover;
  };
  // The expected popovers are centred on the edge point and then clamped into the usable area. Top
  // panel: 700 − 186 = 514, y 28. Near the right end: 1270 − 186 = 1084, which is held at 1280 −
  // 372 = 908. Bottom panel: y 764 is held at 764 − 560 = 204. Left panel: x is held at 48 and y
  // 300 at 800 − 560 = 240.
  const Case cases[] = {
      {"top panel", std::array<long, 4>{0, 28, 1280, 772}, 700, 5, {700, 28}, {514, 28}},
      {"top panel, near its right end", std::array<long, 4>{0, 28, 1280, 772}, 1270, 5, {1270, 28}, {908, 28}},
      {"bottom panel", std::array<long, 4>{0, 0, 1280, 764}, 700, 790, {700, 764}, {514, 204}},
      {"bottom panel, near its left end", std::array<long, 4>{0, 0, 1280, 764}, 3, 790, {3, 764}, {0, 204}},
      {"left panel", std::array<long, 4>{48, 0, 1232, 800}, 20, 300, {20, 300}, {48, 240}},
      {"no work area announced", std::nullopt, 700, 5, {700, 5}, {514, 5}},
      {"no work area announced, the right edge", std::nullopt, 1279, 5, {1279, 5}, {908, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    announce_work_area(c.work_area);
    events_.tray_events.clear();
    host.command({{"cmd", "activate"}, {"x", c.x}, {"y", c.y}});
    ASSERT_TRUE(spin_until([&] { return events_.tray_events.size() == 2; }));
    const auto* click = std::get_if<platform::TrayClick>(&events_.tray_events[1].second);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->rect, (platform::Rect{c.edge, platform::PhysicalSize{1, 1}}));
    const auto* position = std::get_if<platform::PhysicalPosition>(&click->rect.position);
    ASSERT_NE(position, nullptr);
    // The edge point converted to the floating rectangle that the popover positioning takes.
    const platform::TrayRect stored{static_cast<double>(position->x), static_cast<double>(position->y), 1, 1};
    // The monitor's work area is the room announced.
    auto monitors = backend_.monitors();
    ASSERT_TRUE(monitors);
    ASSERT_EQ(monitors->size(), 1u);
    const auto& monitor = monitors->front();
    std::optional<platform::ScreenArea> announced;
    if (const auto& a = c.work_area) {
      // The announced x, y, width and height converted to the ScreenArea that `work_area` is
      // expected to return; with no announcement it stays empty.
      announced = platform::ScreenArea{{static_cast<std::int32_t>((*a)[0]), static_cast<std::int32_t>((*a)[1])},
                                       {static_cast<std::uint32_t>((*a)[2]), static_cast<std::uint32_t>((*a)[3])}};
    }
    const auto work_area = backend_.work_area(monitor);
    ASSERT_TRUE(work_area) << work_area.error().text;
    EXPECT_EQ(*work_area, announced);
    // `usable_area` joins the monitor with its work area. Without a work area, the whole 1280 by
    // 800 monitor is used.
    EXPECT_EQ(platform::tray_centered_position(stored, {372, 560}, platform::usable_area(monitor, *work_area)),
              c.popover);
    // The icon's own rectangle stays the click's point.
    EXPECT_EQ(tray->rect().value(),
              (platform::Rect{platform::PhysicalPosition{c.x, c.y}, platform::PhysicalSize{1, 1}}));
  }
  // The root window property outlives this test, so it is removed for the tests that follow.
  announce_work_area(std::nullopt);
}

// The tray tick lists the monitors ten times a second for their scale: that
// must not cost a trip to the X server (the work area's would be two), only
// reading the work area, which placing the popover asks for, may.
TEST_F(GtkTrayTest, ListingMonitorsAsksTheXServerNothing) {
  // `x_requests_sent` is read before and after each call. Listing the monitors must leave the
  // count unchanged, while reading the work area must raise it.
  announce_work_area(std::array<long, 4>{0, 28, 1280, 772});
  const unsigned long before = x_requests_sent();
  auto monitors = backend_.monitors();
  EXPECT_EQ(x_requests_sent(), before) << "requests sent while listing the monitors";
  ASSERT_TRUE(monitors);
  ASSERT_EQ(monitors->size(), 1u);
  const unsigned long listed = x_requests_sent();
  const auto work_area = backend_.work_area(monitors->front());
  EXPECT_GT(x_requests_sent(), listed) << "the work area is read from the X server each time";
  ASSERT_TRUE(work_area) << work_area.error().text;
  EXPECT_EQ(*work_area, (platform::ScreenArea{{0, 28}, {1280, 772}}));
  announce_work_area(std::nullopt);
}

// `panel_edge_rect` only moves the click's y onto the work area's edge, and only when the work
// area lies on the monitor under the click. x is cut to whole pixels, so 100.7 becomes 100. The
// work area's last row here is 32 + 960 − 1 = 991, and clicks below it move to 992, on either
// monitor.
TEST(PanelEdge, TheClickedPanelsEdgeOnTheMonitorUnderTheClick) {
  using platform::gtk::ScreenArea;
  using platform::PhysicalPosition;
  using platform::PhysicalSize;
  // Two monitors side by side; the window manager's work area spans both,
  // a top panel on the left one only being all it can say.
  const ScreenArea left{{0, 0}, {1920, 1080}};
  const ScreenArea right{{1920, 0}, {1280, 1024}};
  const ScreenArea work{{0, 32}, {3200, 960}};
  struct Case {
    const char* name;
    platform::PhysicalPoint click;
    std::optional<ScreenArea> monitor;
    std::optional<ScreenArea> work_area;
    PhysicalPosition edge;
  };
  const Case cases[] = {
      {"top panel", {100.7, 10}, left, work, {100, 32}},
      {"on the panel's edge itself", {100, 31.9}, left, work, {100, 32}},
      {"inside the work area", {100, 32}, left, work, {100, 32}},
      {"inside, at the bottom", {100, 991}, left, work, {100, 991}},
      {"bottom panel", {500, 1050}, left, work, {500, 992}},
      {"bottom panel of the other monitor", {2000, 1010}, right, work, {2000, 992}},
      {"no work area", {100, 10}, left, std::nullopt, {100, 10}},
      {"no monitor under the click", {-50, 10}, std::nullopt, work, {-50, 10}},
      {"a work area off the monitor", {100, 10}, left, ScreenArea{{5000, 0}, {10, 10}}, {100, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::gtk::panel_edge_rect(c.click, c.monitor, c.work_area),
              (platform::Rect{c.edge, PhysicalSize{1, 1}}));
  }
}

TEST_F(GtkTrayTest, ContextMenuRequestShowsTheMenuAtThePoint) {
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  host.wait_for_event("registered");
  host.command({{"cmd", "context_menu"}, {"x", 600}, {"y", 30}});
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(spin_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      // Takes any mapped menu, since the tray's menu has no attach widget to look it up by.
      if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child)) shown = child;
    }
    g_list_free(all);
    return shown != nullptr;
  }));
  GList* children = gtk_container_get_children(GTK_CONTAINER(shown));
  // The GTK menu holds all seven entries, separators included, so index 6 is Quit and index 1 is
  // the disabled Search Now.
  EXPECT_EQ(g_list_length(children), 7u);
  auto* quit = GTK_MENU_ITEM(g_list_nth_data(children, 6));
  EXPECT_STREQ(gtk_menu_item_get_label(quit), "Quit Zolva Fenik");
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(g_list_nth_data(children, 1))));
  gtk_menu_item_activate(quit);
  g_list_free(children);
  ASSERT_TRUE(spin_until([&] { return !events_.menu_events.empty(); }));
  EXPECT_EQ(events_.menu_events.front(), (std::pair<std::string, std::string>{"main", "quit"}));
}

TEST_F(GtkTrayTest, RegistersAgainEachTimeAWatcherAppears) {
  // No watcher yet: the icon is made all the same, and simply not shown.
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  spin_for(std::chrono::milliseconds(100));
  for (int round = 0; round < 2; ++round) {
    TrayHost host;
    const auto registered = host.wait_for_event("registered");
    EXPECT_EQ(registered["path"], "/StatusNotifierItem") << "round " << round;
    EXPECT_EQ(host.command({{"cmd", "getall"}})["props"]["Title"], "Zolva Fenik");
  }
}

// The expected order of host states is Missing at start, Registered when a host comes, Missing
// when it is destroyed at the end of the block, then Registered again.
TEST_F(GtkTrayTest, ReportsAMissingHostAndEachHostThatTakesTheIcon) {
  using platform::TrayHostState;
  using Reports = std::vector<std::pair<std::string, TrayHostState>>;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  ASSERT_TRUE(spin_until([&] { return !events_.host_states.empty(); }));
  EXPECT_EQ(events_.host_states, (Reports{{"main", TrayHostState::Missing}})) << "no watcher at start";
  {
    TrayHost host;
    host.wait_for_event("registered");
    ASSERT_TRUE(spin_until([&] { return events_.host_states.size() == 2; }));
    EXPECT_EQ(events_.host_states.back(), (std::pair<std::string, TrayHostState>{"main", TrayHostState::Registered}));
  }
  ASSERT_TRUE(spin_until([&] { return events_.host_states.size() == 3; }));
  EXPECT_EQ(events_.host_states.back().second, TrayHostState::Missing) << "the host went away";
  TrayHost again;
  again.wait_for_event("registered");
  ASSERT_TRUE(spin_until([&] { return events_.host_states.size() == 4; }));
  EXPECT_EQ(events_.host_states.back().second, TrayHostState::Registered);
}

// An XSETTINGS daemon changes GtkSettings while the application runs: the
// template icon is drawn again in the other colour at once, before any new
// frame comes.
TEST_F(GtkTrayTest, TheTemplateIconFollowsTheDarkThemePreferenceWhileItRuns) {
  GtkSettings* settings = gtk_settings_get_default();
  ASSERT_NE(settings, nullptr);
  // The setting is the process's: the tests after this one start light.
  struct Light {
    GtkSettings* settings;
    // The guard's destructor turns dark off again even when an ASSERT leaves the test early.
    ~Light() { g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr); }
  } light{settings};
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  host.wait_for_event("registered");
  ASSERT_TRUE(icon_pixmap(host) == pixmap_of(argb_of_black(icon_frame(0))));

  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  host.wait_for_signal("NewIcon");
  EXPECT_TRUE(icon_pixmap(host) == pixmap_of(argb_of_white(icon_frame(0)))) << "still black under a dark theme";
  ASSERT_TRUE(tray->set_icon(icon_frame(3), true));
  host.wait_for_signal("NewIcon");
  EXPECT_TRUE(icon_pixmap(host) == pixmap_of(argb_of_white(icon_frame(3)))) << "a new frame came in black";

  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  host.wait_for_signal("NewIcon");
  EXPECT_TRUE(icon_pixmap(host) == pixmap_of(argb_of_black(icon_frame(3)))) << "still white under a light theme";

  // An image that is not a template keeps its colours.
  platform::Image red{40, 36, std::vector<std::uint8_t>(40 * 36 * 4, 0)};
  // Red and alpha are both 200, so each pixel is expected in ARGB as 200, 200, 0, 0, unchanged by
  // the theme.
  for (std::size_t i = 0; i < 40 * 36; ++i) red.rgba[i * 4] = red.rgba[i * 4 + 3] = 200;
  ASSERT_TRUE(tray->set_icon(red, false));
  host.wait_for_signal("NewIcon");
  // GtkSettings tells of the change before g_object_set returns.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  std::vector<std::uint8_t> argb;
  for (std::size_t i = 0; i < 40 * 36; ++i) argb.insert(argb.end(), {200, 200, 0, 0});
  // Read right after the switch to dark; a recolour, had there been one, would already be in
  // IconPixmap.
  EXPECT_TRUE(icon_pixmap(host) == pixmap_of(argb));
}

// On KDE Plasma the colour scheme in kdeglobals tells the panel's tone, and
// the file is watched: Plasma writes it anew (to a temporary file renamed
// over it) when the user picks another scheme.
class GtkTrayOnPlasmaTest : public GtkTrayTest {
 protected:
  // kdeglobals is written and XDG_CURRENT_DESKTOP set before the base SetUp, so the backend
  // already sees a KDE desktop with a light scheme when it starts.
  void SetUp() override {
    std::filesystem::create_directories(config_);
    write_kdeglobals("239,240,241");
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    GtkTrayTest::SetUp();
  }
  void TearDown() override {
    unsetenv("XDG_CURRENT_DESKTOP");
    std::filesystem::remove(config_ / "kdeglobals");
  }

  void write_kdeglobals(const std::string& window_background) {
    // Only the window background is written, as a red, green, blue triple under the
    // `[Colors:Window]` group.
    const std::string text = "[Colors:Window]\nBackgroundNormal=" + window_background + "\n";
    ASSERT_TRUE(g_file_set_contents((config_ / "kdeglobals").c_str(), text.c_str(), -1, nullptr));
  }

  // The user config folder is taken at construction, before SetUp creates it and writes the file
  // there.
  const std::filesystem::path config_ = g_get_user_config_dir();
};

TEST_F(GtkTrayOnPlasmaTest, TheTemplateIconFollowsThePlasmaColourScheme) {
  TrayHost host;
  auto tray = make_tray();
  ASSERT_TRUE(tray);
  host.wait_for_event("registered");
  ASSERT_TRUE(icon_pixmap(host) == pixmap_of(argb_of_black(icon_frame(0)))) << "Breeze is light";

  // A dark background written anew must turn the icon white without a new frame, and writing the
  // light one back must turn it black again.
  write_kdeglobals("32,35,38");
  host.wait_for_signal("NewIcon");
  EXPECT_TRUE(icon_pixmap(host) == pixmap_of(argb_of_white(icon_frame(0)))) << "still black under Breeze Dark";
  write_kdeglobals("239,240,241");
  host.wait_for_signal("NewIcon");
  EXPECT_TRUE(icon_pixmap(host) == pixmap_of(argb_of_black(icon_frame(0)))) << "still white under Breeze";
}

TEST_F(GtkTrayTest, RefusesMenusAndItemsItCannotShow) {
  // An accelerator with an unknown modifier is refused, naming the item, the accelerator and the
  // modifier.
  auto bad = backend_.create_menu_item({"x", "X", true, "Hyper+Q"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "menu item \"x\": invalid accelerator \"Hyper+Q\": unknown modifier \"Hyper\"");

  auto once = item("once", "Once", true);
  auto first = backend_.create_menu({once});
  ASSERT_TRUE(first);
  // An item may stand in one menu only; a second menu holding it is refused.
  auto twice = backend_.create_menu({once});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text, "menu item \"once\" already stands in a menu");
}

}  // namespace
}  // namespace zf_test
