// The web engine's floor: one WebKitGTK view on an empty page in a window of
// the popover's size, never shown unless started with --show. It prints
// "loaded" once the page has loaded, so that a start-up can be timed against it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool show = argc > 1 && std::string_view(argv[1]) == "--show";

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 372, 560);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  gtk_widget_realize(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>minimal</title>", "about:blank");
  if (show) gtk_widget_show(window);

  gtk_main();
  return 0;
}
