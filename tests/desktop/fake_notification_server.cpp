/*
 * Starts a throwaway dbus-daemon and serves a fake notification service on it for tests.
 * PrivateBus::start writes a bus config into a fresh temp directory, spawns the daemon and reads
 * the address it prints; its destructor stops the daemon and removes the directory.
 * FakeNotificationServer::start runs a thread with its own GLib main context that connects,
 * registers the object and requests the name. That thread publishes the outcome through State
 * before it runs its loop, and start blocks until then. The test thread reads State under its
 * mutex, and work on the held calls and the shutdown are handed to the loop thread with
 * g_main_context_invoke.
 */
#include "fake_notification_server.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

// Passed to posix_spawnp so that dbus-daemon inherits the test's environment.
extern char** environ;

namespace desk_test {
namespace {

// No <servicedir>: nothing is started on demand, so a missing service stays
// missing whatever is installed on the machine.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Introspection data for the registered object; GDBus matches incoming calls against these
// signatures, so Notify's in-arguments must agree with the format string used in on_method_call.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
  </interface>
</node>)";

}  // namespace

// Shared through shared_ptr by the server object and the loop thread's lambda, so it stays alive
// until both are done with it.
struct FakeNotificationServer::State {
  std::vector<std::string> capabilities;
  // Zero or negative means answer at once.
  std::chrono::milliseconds answer_delay{};
  // Guards calls, capability_queries, hold_capabilities and held_capabilities.
  mutable std::mutex mutex;
  std::vector<NotifyCall> calls;
  unsigned capability_queries = 0;
  bool hold_capabilities = false;
  std::vector<GDBusMethodInvocation*> held_capabilities;  // each unanswered; loop thread only
  // context, loop and connection are set by the loop thread before it publishes outcome, so other
  // threads read them only after start has returned.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  // How starting went: empty when serving, else why not.
  std::mutex start_mutex;
  std::condition_variable started;
  // Stays nullopt until the loop thread has finished setting up; start waits for it to hold a
  // value.
  std::optional<std::string> outcome;
};

namespace {

// Holds the call's invocation until it is answered; a server that ends
// first drops it unanswered.
struct LateAnswer {
  // Owns the reference handed to the method handler; it is set to null once the call is answered,
  // so the destructor does not unref it a second time.
  GDBusMethodInvocation* invocation;
  GVariant* value;
  // Runs as the source's destroy notify, either after the callback has fired or when a
  // still-pending source is discarded with the context.
  ~LateAnswer() {
    if (invocation) g_object_unref(invocation);
    g_variant_unref(value);
  }
};

// Answers now, or after the server's delay from its own loop.
void answer(FakeNotificationServer::State* state, GDBusMethodInvocation* invocation, GVariant* value) {
  if (state->answer_delay.count() <= 0) {
    g_dbus_method_invocation_return_value(invocation, value);
    return;
  }
  // The timeout is attached to the server's context, so the reply is sent from the loop thread;
  // with a 250 ms delay, a Notify is answered no sooner than 250 ms after it arrived.
  GSource* later = g_timeout_source_new(static_cast<guint>(state->answer_delay.count()));
  g_source_set_callback(
      later,
      [](gpointer data) {
        auto* late = static_cast<LateAnswer*>(data);
        // Returning a value takes the invocation's reference.
        g_dbus_method_invocation_return_value(std::exchange(late->invocation, nullptr), late->value);
        return G_SOURCE_REMOVE;
      },
      new LateAnswer{invocation, g_variant_ref_sink(value)}, [](gpointer data) { delete static_cast<LateAnswer*>(data); });
  g_source_attach(later, state->context);
  // After attaching, the context keeps its own reference, so dropping ours leaves the source
  // pending until it fires.
  g_source_unref(later);
}

// Builds a new floating "(as)" tuple on each call, keeping the capabilities in order; an empty
// list gives an empty array.
GVariant* capability_list(const FakeNotificationServer::State& state) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& c : state.capabilities) g_variant_builder_add(&builder, "s", c.c_str());
  return g_variant_new("(as)", &builder);
}

// Runs on the loop thread. It dispatches on the method name; any name other than Notify and
// GetCapabilities gets the fixed server information.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<FakeNotificationServer::State*>(data);
  const std::string name = method;
  if (name == "Notify") {
    NotifyCall call;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 expire = 0;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The &s formats borrow strings from parameters, and these stay valid only during the call, so
    // each one is copied into NotifyCall; the two iterators have to be freed afterwards.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &expire);
    call.app_name = app;
    call.replaces_id = replaces;
    call.app_icon = icon;
    call.summary = summary;
    call.body = body;
    call.expire_timeout = expire;
    const gchar* action = nullptr;
    while (g_variant_iter_loop(actions, "&s", &action)) call.actions.emplace_back(action);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
      // Hints are kept as GVariant text without type annotations, so a string hint such as
      // im.received is stored quoted, as 'im.received'.
      gchar* printed = g_variant_print(value, FALSE);
      // A repeated key keeps the last value.
      call.hints[key] = printed;
      g_free(printed);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    std::lock_guard lock(state->mutex);
    state->calls.push_back(std::move(call));
    // The returned id is the call count after the push: the first Notify gets 1, the second 2.
    answer(state, invocation, g_variant_new("(u)", static_cast<guint32>(state->calls.size())));
  } else if (name == "GetCapabilities") {
    std::lock_guard lock(state->mutex);
    // Counted even when the call is then held.
    ++state->capability_queries;
    if (state->hold_capabilities) {
      // The invocation's reference now lives in held_capabilities until answer_held_capabilities
      // answers it or the loop thread drops it on shutdown.
      state->held_capabilities.push_back(invocation);
      return;
    }
    answer(state, invocation, capability_list(*state));
  } else {
    // Answered at once, even when answer_delay is set.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
  }
}

// Only method calls are handled; the interface has no properties.
const GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::start(std::string& why) {
  std::unique_ptr<PrivateBus> bus(new PrivateBus());
  // mkdtemp replaces the XXXXXX in place; later failures return nullptr, and the destructor then
  // still removes this directory because config_dir_ is already set.
  std::string pattern = (std::filesystem::temp_directory_path() / "desk-bus-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    why = "mkdtemp failed";
    return nullptr;
  }
  bus->config_dir_ = pattern;
  const std::string config = pattern + "/bus.conf";
  std::ofstream(config) << kBusConfig;

  int out[2];
  if (::pipe(out) != 0) {
    why = "pipe failed";
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end becomes the daemon's stdout, so --print-address=1 writes into the pipe; the
  // child closes the read end it inherited.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Its complaints about resource limits it may not raise are no news.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "dbus-daemon";
  std::string config_arg = "--config-file=" + config;
  // With --nofork the daemon stays the spawned process, so pid_ is the process that the destructor
  // signals and reaps.
  std::string nofork = "--nofork";
  std::string print = "--print-address=1";
  char* argv[] = {program.data(), config_arg.data(), nofork.data(), print.data(), nullptr};
  const int err = posix_spawnp(&bus->pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (err != 0) {
    ::close(out[0]);
    // Reset so that the destructor does not signal a process that never started.
    bus->pid_ = -1;
    why = "dbus-daemon could not be started";
    return nullptr;
  }
  // The daemon prints its address once it listens.
  std::string line;
  // Reads one byte at a time up to the newline; if the daemon exits before printing, read returns
  // 0 and line stays empty.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.empty()) {
    why = "dbus-daemon printed no address";
    return nullptr;
  }
  bus->address_ = line;
  return bus;
}

// SIGTERM stops the daemon, and waitpid reaps it so that no zombie is left.
PrivateBus::~PrivateBus() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  if (!config_dir_.empty()) std::filesystem::remove_all(config_dir_, ignored);
}

std::unique_ptr<FakeNotificationServer> FakeNotificationServer::start(const std::string& address,
                                                                      std::vector<std::string> capabilities,
                                                                      std::string& why,
                                                                      std::chrono::milliseconds answer_delay) {
  std::unique_ptr<FakeNotificationServer> server(new FakeNotificationServer());
  // Shared so that the thread lambda and the returned server each hold it.
  auto state = std::make_shared<State>();
  state->capabilities = std::move(capabilities);
  state->answer_delay = answer_delay;
  server->state_ = state;

  // Method calls arrive on the main context that was current where the
  // object was registered: the server's own thread.
  server->loop_thread_ = std::thread([address, state] {
    // The new context is pushed as the thread default before connecting, so the connection and the
    // registered object dispatch on this thread.
    state->context = g_main_context_new();
    g_main_context_push_thread_default(state->context);
    std::string failure;
    GError* error = nullptr;
    guint registration = 0;
    // The message-bus flag makes the connection register with the daemon, which it must do before
    // it can request a name.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    state->connection = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
    if (!state->connection) failure = std::string("connect: ") + error->message;
    if (failure.empty()) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
      registration = g_dbus_connection_register_object(state->connection, "/org/freedesktop/Notifications",
                                                       node->interfaces[0], &kVtable, state.get(), nullptr, &error);
      g_dbus_node_info_unref(node);
      if (registration == 0) failure = std::string("register: ") + error->message;
    }
    if (failure.empty()) {
      GVariant* answer = g_dbus_connection_call_sync(
          state->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          -1, nullptr, &error);
      guint32 code = 0;
      if (answer) {
        g_variant_get(answer, "(u)", &code);
        g_variant_unref(answer);
      }
      // A failed call leaves code at 0, so it is caught here together with any reply other than 1;
      // the error text is added only when the call itself failed.
      if (code != 1) failure = std::string("the name was not granted") + (error ? std::string(": ") + error->message : "");
    }
    // Each stage runs only if the earlier ones succeeded, so at most one error is ever set.
    if (error) g_error_free(error);
    // Created even on failure, so the teardown below can unref it in every case.
    state->loop = g_main_loop_new(state->context, FALSE);
    {
      std::lock_guard lock(state->start_mutex);
      // An empty string here signals success.
      state->outcome = failure;
      state->started.notify_all();
    }
    // Runs until the destructor queues a quit.
    if (failure.empty()) g_main_loop_run(state->loop);
    // Calls still held end unanswered.
    for (GDBusMethodInvocation* held : state->held_capabilities) g_object_unref(held);
    state->held_capabilities.clear();
    // Teardown order: unregister, close and unref the connection, then pop and release the
    // context.
    if (registration != 0) g_dbus_connection_unregister_object(state->connection, registration);
    if (state->connection) {
      g_dbus_connection_close_sync(state->connection, nullptr, nullptr);
      g_object_unref(state->connection);
    }
    g_main_loop_unref(state->loop);
    g_main_context_pop_thread_default(state->context);
    g_main_context_unref(state->context);
  });
  std::string outcome;
  {
    std::unique_lock lock(state->start_mutex);
    // The predicate covers a notify that comes before this wait starts, and spurious wakeups.
    state->started.wait(lock, [&] { return state->outcome.has_value(); });
    outcome = *state->outcome;
  }
  if (!outcome.empty()) {
    why = outcome;
    server->loop_thread_.join();  // it ran no loop and has ended
    return nullptr;
  }
  return server;
}

// A failed start joined its thread already, so that server is not joinable and returns here.
FakeNotificationServer::~FakeNotificationServer() {
  if (!loop_thread_.joinable()) return;
  if (state_->loop) {
    GMainLoop* loop = state_->loop;
    // The quit is queued onto the loop's own context so that it runs on the loop thread; join then
    // waits for that thread's teardown.
    g_main_context_invoke(state_->context, [](gpointer data) {
      g_main_loop_quit(static_cast<GMainLoop*>(data));
      return G_SOURCE_REMOVE;
    }, loop);
  }
  loop_thread_.join();
}

std::vector<NotifyCall> FakeNotificationServer::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

unsigned FakeNotificationServer::capability_queries() const {
  std::lock_guard lock(state_->mutex);
  return state_->capability_queries;
}

// Only GetCapabilities calls that arrive after this are held; earlier answers are unaffected.
void FakeNotificationServer::hold_capabilities() {
  std::lock_guard lock(state_->mutex);
  state_->hold_capabilities = true;
}

void FakeNotificationServer::answer_held_capabilities() {
  // Lives on this function's stack, which outlives the callback because the function does not
  // return until done is set.
  struct Release {
    State* state;
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
  } release{state_.get(), {}, {}, false};
  // On the server's own thread, where the calls arrive.
  g_main_context_invoke(
      state_->context,
      [](gpointer data) {
        auto& r = *static_cast<Release*>(data);
        {
          std::lock_guard lock(r.state->mutex);
          // The flag is cleared under the same lock that empties the vector, so later
          // GetCapabilities calls are answered directly.
          r.state->hold_capabilities = false;
          for (GDBusMethodInvocation* held : std::exchange(r.state->held_capabilities, {})) {
            // Each return_value consumes the held invocation's reference, and exchange leaves the
            // vector empty.
            g_dbus_method_invocation_return_value(held, capability_list(*r.state));
          }
        }
        // Flushing writes the replies to the socket before the waiting test thread is released.
        g_dbus_connection_flush_sync(r.state->connection, nullptr, nullptr);
        std::lock_guard lock(r.mutex);
        r.done = true;
        r.done_changed.notify_all();
        return G_SOURCE_REMOVE;
      },
      &release);
  std::unique_lock lock(release.mutex);
  release.done_changed.wait(lock, [&] { return release.done; });
}

}  // namespace desk_test
