/*
 * Serves the application's custom scheme to WebKit web views: packaged assets on plain paths,
 * commands under the invoke prefix, and byte calls posted as script messages. WebContext owns the
 * WebKit context and a shared State. The scheme handler holds State strongly, while each view's
 * byte-call handler holds it weakly. A command passes checks on its method, its view, the view's
 * page and its Origin before it becomes an Invoke for the events. Its reply returns through
 * PendingReply, which finishes the request at most once on the main thread and refuses it if it is
 * dropped unanswered. Only views made by create_web_view, and not yet forgotten, are accepted as
 * callers.
 */
#include "web_context.hpp"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "automation.hpp"
#include "byte_calls.hpp"
#include "page_notifications.hpp"
#include "platform/gtk/bridge_protocol.hpp"
#include "platform/json.hpp"
#include "platform/thread_check.hpp"

namespace platform::gtk {
namespace {

// Developer tools and WebKit's own page menu are there in debug builds only.
#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

// The labels are what each Invoke from this view carries.
struct RegisteredView {
  WebKitWebView* view = nullptr;
  ViewLabels labels;
};

void respond(WebKitURISchemeRequest* request, guint status, const char* content_type, GBytes* body,
             SoupMessageHeaders* headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  if (headers) webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void respond_text(WebKitURISchemeRequest* request, guint status, const char* content_type, std::string text) {
  // The string moves to the heap and is freed by the GBytes' free function, so its bytes are not
  // copied.
  auto* owned = new std::string(std::move(text));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  respond(request, status, content_type, body, nullptr);
  g_bytes_unref(body);
}

// 200 resolves the page's promise with the JSON value; 400 rejects it.
void respond_json(WebKitURISchemeRequest* request, bool ok, std::string json_text) {
  respond_text(request, ok ? 200 : 400, "application/json", std::move(json_text));
}

void refuse(WebKitURISchemeRequest* request, std::string_view text) {
  // The message is encoded as a JSON string, so the rejected promise receives it as its value.
  respond_json(request, false, Json(std::string(text)).dump());
}

// The answer channel of one command request. The request is finished on the
// main thread only; an answer from another thread travels there by post.
class PendingReply {
 public:
  // Holds a reference to the request until it is settled.
  PendingReply(WebKitURISchemeRequest* request, Poster post, std::string command)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), post_(std::move(post)),
        command_(std::move(command)) {}

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The values are copied out because the settle lambda may run after this object is gone. It
  // answers 400 with the "dropped" message only when finish never ran, and it always drops the
  // reference.
  ~PendingReply() {
    auto* request = request_;
    const bool finished = finished_;
    auto text = Json("command " + command_ + " was dropped without an answer").dump();
    auto settle = [request, finished, text = std::move(text)] {
      if (!finished) respond_json(request, false, text);
      g_object_unref(request);
    };
    if (on_main_thread()) {
      settle();
    } else {
      // When the loop has ended the request is left alone: WebKit objects
      // are not to be finalized off the main thread, and the process is
      // ending anyway.
      (void)post_(std::move(settle));
    }
  }

  // Main thread.
  void finish(bool ok, std::string json_text) {
    // A second finish is ignored, so a reply called twice answers once.
    if (std::exchange(finished_, true)) return;
    respond_json(request_, ok, std::move(json_text));
  }

  // Takes the shared_ptr so that the posted lambda keeps the PendingReply alive until finish runs
  // on the main thread.
  static void send(const std::shared_ptr<PendingReply>& self, bool ok, std::string json_text) {
    if (on_main_thread()) {
      self->finish(ok, std::move(json_text));
      return;
    }
    (void)self->post_([self, ok, text = std::move(json_text)]() mutable { self->finish(ok, std::move(text)); });
  }

 private:
  WebKitURISchemeRequest* request_;
  Poster post_;
  std::string command_;
  bool finished_ = false;
};

// Reads the whole body, or fails once it holds more than the limit.
Result<std::vector<std::uint8_t>> read_body(GInputStream* stream, std::string_view command) {
  std::vector<std::uint8_t> bytes;
  // No stream reads as an empty body.
  if (!stream) return bytes;
  std::uint8_t chunk[16384];
  while (true) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (n < 0) {
      std::string text = "command " + std::string(command) + ": reading the body failed: " + error->message;
      g_error_free(error);
      return fail(std::move(text));
    }
    if (n == 0) break;
    // The check comes before appending, so the vector never exceeds the limit; a body of exactly
    // kMaxInvokeBodyBytes is accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxInvokeBodyBytes) {
      return fail("command " + std::string(command) + ": the body is larger than " +
                  std::to_string(kMaxInvokeBodyBytes) + " bytes");
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

}  // namespace

struct WebContext::State {
  WebContextOptions options;
  std::vector<RegisteredView> views;
  // Cleared in ~WebContext. After that, scheme requests are refused and byte calls fail with the
  // shutting-down message.
  bool alive = true;
  // Whether allow_automation accepted this context; new views are then marked as controlled by
  // automation.
  bool automated = false;

  const RegisteredView* find(WebKitWebView* view) const {
    for (const auto& v : views) {
      if (v.view == view) return &v;
    }
    return nullptr;
  }

  void handle(WebKitURISchemeRequest* request) {
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const std::string_view path = raw_path ? raw_path : "";
    // Shutdown is checked first; after that, a URI off the app origin gets a 404 before any path
    // is looked at.
    if (!alive) return refuse(request, "the application is shutting down");
    if (!on_app_origin(uri)) {
      return respond_text(request, 404, "text/plain", "nothing is served at " + std::string(uri));
    }
    // The rest of the path after the prefix is the encoded command name.
    if (path.starts_with(kInvokePathPrefix)) return invoke(request, path.substr(kInvokePathPrefix.size()));
    serve_asset(request, path);
  }

  void serve_asset(WebKitURISchemeRequest* request, std::string_view path) {
    const auto key = asset_key(path);
    // With no asset provider, every path is a 404.
    auto bytes = options.assets ? options.assets->get(key) : std::nullopt;
    if (!bytes) return respond_text(request, 404, "text/plain", "no packaged file " + key);
    const auto type = std::string(content_type_for(key));

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The configured headers go on every asset, whatever its type.
    for (const auto& [name, value] : options.security.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // Pages carry a policy only when the configuration defines one.
    if (options.security.csp && type.starts_with("text/html")) {
      // Replace rather than append, so a policy set in the configured headers is overridden by the
      // csp value on HTML pages.
      soup_message_headers_replace(headers, "Content-Security-Policy", options.security.csp->c_str());
    }
    // The asset's bytes move to the heap and are freed with the GBytes, so they are not copied.
    auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) {
      delete static_cast<std::vector<std::uint8_t>*>(p);
    }, owned);
    respond(request, 200, type.c_str(), body, headers);
    g_bytes_unref(body);
  }

  void invoke(WebKitURISchemeRequest* request, std::string_view encoded_command) {
    auto command = decode_command(encoded_command);
    if (!command) return refuse(request, command.error().text);

    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
      return refuse(request, "command " + *command + ": commands are POST requests");
    }
    // The caller is the web view that sent the request; nothing the request
    // says about itself counts.
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    // Only views registered by create_web_view and not forgotten count as callers.
    const RegisteredView* registered = view ? find(view) : nullptr;
    if (!registered) return refuse(request, "command " + *command + ": the calling web view belongs to no window");
    const char* page = webkit_web_view_get_uri(view);
    if (!page || !on_app_origin(page)) {
      return refuse(request, "command " + *command + ": refused for a page outside " + std::string(kAppOrigin));
    }

    Headers headers;
    std::string content_type;
    if (SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, sent);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&it, &name, &value)) {
        const std::string_view n(name);
        // Headers under the reserved prefix, matched without regard to case, are neither checked
        // nor passed on.
        if (g_ascii_strncasecmp(name, kReservedHeaderPrefix.data(), kReservedHeaderPrefix.size()) == 0) continue;
        // A wrong Origin refuses the whole call; a request with no Origin header passes this
        // check.
        if (g_ascii_strcasecmp(name, "Origin") == 0 && std::string_view(value) != kAppOrigin) {
          return refuse(request, "command " + *command + ": refused for the origin " + std::string(value));
        }
        // If Content-Type appears more than once, the last one wins.
        if (g_ascii_strcasecmp(name, "Content-Type") == 0) content_type = value;
        headers.add(std::string(n), value);
      }
    }

    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    auto bytes = read_body(stream, *command);
    if (stream) g_object_unref(stream);
    if (!bytes) return refuse(request, bytes.error().text);
    // The body is parsed with the sent content type before the application sees it.
    auto body = parse_invoke_body(*command, content_type, std::move(*bytes));
    if (!body) return refuse(request, body.error().text);

    // The PendingReply exists only once every check has passed; each refusal before this point
    // answers the request directly.
    auto pending = std::make_shared<PendingReply>(request, options.post, *command);
    Invoke call;
    call.command = std::move(*command);
    call.body = std::move(*body);
    call.headers = std::move(headers);
    call.window_label = registered->labels.window;
    call.webview_label = registered->labels.webview;
    // The reply holds the PendingReply. If the application drops the Reply without calling it, the
    // last reference goes and the destructor refuses the request.
    call.reply = Reply([pending](bool ok, std::string json_text) {
      PendingReply::send(pending, ok, std::move(json_text));
    });
    options.events->on_invoke(std::move(call));
  }

  // A command with a byte body posted as a script message: the same checks
  // as for a request, and the same call for the application.
  void byte_call(WebKitWebView* view, JSCValue* message, WebKitScriptMessageReply* reply) {
    // A ByteCallReply is made even when reading fails or the application is shutting down, so each
    // refusal goes through it; "?" names a command that could not be read.
    auto call = alive ? read_byte_call(message) : Result<ByteCall>(fail("the application is shutting down"));
    const std::string command = call ? call->command : std::string("?");
    auto pending = std::make_shared<ByteCallReply>(message, reply, options.post, command);
    // Captures by reference; it is used only within this call.
    auto refuse_call = [&](const std::string& text) { pending->finish(false, Json(text).dump()); };
    if (!call) return refuse_call(call.error().text);
    const RegisteredView* registered = find(view);
    if (!registered) return refuse_call("command " + command + ": the calling web view belongs to no window");
    const char* page = webkit_web_view_get_uri(view);
    if (!page || !on_app_origin(page)) {
      return refuse_call("command " + command + ": refused for a page outside " + std::string(kAppOrigin));
    }

    Invoke invoke;
    invoke.command = command;
    // The body is passed on raw, with no parsing by content type.
    invoke.body = RawBody{std::move(call->body)};
    invoke.headers = std::move(call->headers);
    invoke.window_label = registered->labels.window;
    invoke.webview_label = registered->labels.webview;
    invoke.reply = Reply([pending](bool ok, std::string json_text) {
      ByteCallReply::send(pending, ok, std::move(json_text));
    });
    options.events->on_invoke(std::move(invoke));
  }
};

namespace {

using StatePtr = std::shared_ptr<WebContext::State>;

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  (*static_cast<StatePtr*>(data))->handle(request);
}

// What a web view's byte-call handler needs: the view is the caller.
struct ByteCallSource {
  // Weak, so a view's handler does not keep State alive after WebContext is gone.
  std::weak_ptr<WebContext::State> state;
  WebKitWebView* view;
};

gboolean on_byte_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  const auto& source = *static_cast<ByteCallSource*>(data);
  const auto state = source.state.lock();
  // FALSE: not handled, once the context is gone.
  if (!state) return FALSE;
  state->byte_call(source.view, message, reply);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // A process ended through the API is not reloaded; every other reason except the memory limit is
  // reported as a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed";
  const char* uri = webkit_web_view_get_uri(view);
  std::fprintf(stderr, "web process of %s %s; reloading the page\n", uri ? uri : "a web view", why);
  std::fflush(stderr);
  webkit_web_view_reload(view);
}

// Navigation stays on the application's own pages: a page cannot take its
// window elsewhere (links to the web open through the opener component).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Decisions other than navigation are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* target = webkit_navigation_action_get_request(action);
  const char* uri = target ? webkit_uri_request_get_uri(target) : nullptr;
  // The app origin and about:blank are allowed; any other target is ignored, and so is a request
  // with no URI.
  if (uri && (on_app_origin(uri) || std::string_view(uri) == "about:blank")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // TRUE suppresses WebKit's menu; debug builds return FALSE and keep it.
  return !kDebugBuild;
}

}  // namespace

WebContext::WebContext(WebContextOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  // Website data and cache live under the data directory's webview folder.
  const auto data = (state_->options.data_dir / "webview" / "data").string();
  const auto cache = (state_->options.data_dir / "webview" / "cache").string();
  WebKitWebsiteDataManager* store = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                    "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(store);
  g_object_unref(store);
  // The pages come from memory; WebKit's own caches would only hold copies.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (state_->options.automation) {
    // A session drives the application's own page: its first window's.
    std::weak_ptr<State> weak = state_;
    // An automation session gets the first registered view, or null when there are no views or the
    // context is gone.
    state_->automated = allow_automation(context_, state_->options.application_name, [weak]() -> WebKitWebView* {
      const auto state = weak.lock();
      return state && !state->views.empty() ? state->views.front().view : nullptr;
    });
  }

  // The scheme handler holds a strong StatePtr, deleted when the context drops the scheme.
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), on_scheme_request,
                                         new StatePtr(state_),
                                         [](gpointer p) { delete static_cast<StatePtr*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // A secure context: the page may use what browsers keep for https.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());

  // The pages may raise notifications without asking (a request for
  // permission without a user gesture would be denied); each web view hands
  // them to org.freedesktop.Notifications (page_notifications.hpp), and a
  // desktop without that service just shows none.
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri((std::string(kAppOrigin) + "/").c_str());
  // The list holds only the pointer; the list is freed, and the origin is then unreferenced
  // separately.
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context_, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);

  // Added before any view exists, so every view gets the bridge script.
  add_user_script(std::string(bridge_script()));
}

WebContext::~WebContext() {
  // Clearing the views makes calls from views still alive refused as belonging to no window, while
  // the scheme handler may still hold State.
  state_->alive = false;
  state_->views.clear();
  for (auto* script : scripts_) webkit_user_script_unref(script);
  if (context_) g_object_unref(context_);
}

// The script is added to every registered view and kept in scripts_ for views made later.
void WebContext::add_user_script(const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  scripts_.push_back(script);
  for (const auto& v : state_->views) {
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(v.view), script);
  }
}

WebKitWebView* WebContext::create_web_view(const WindowConfig& config, ViewLabels labels) {
  WebKitSettings* settings = webkit_settings_new();
  // Without an explicit setting, developer tools follow the build type.
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(kDebugBuild));
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (auto* script : scripts_) webkit_user_content_manager_add_script(content, script);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                            "user-content-manager", content, "is-ephemeral",
                                            config.incognito ? TRUE : FALSE, "is-controlled-by-automation",
                                            state_->automated ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // Frames reach the shell ten times a second: as script messages they cost
  // a fraction of a request each.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(kByteCallHandler).c_str(), nullptr);
  // Each view gets its own ByteCallSource, deleted when the signal handler is dropped.
  g_signal_connect_data(content, ("script-message-with-reply-received::" + std::string(kByteCallHandler)).c_str(),
                        G_CALLBACK(on_byte_call), new ByteCallSource{state_, view},
                        [](gpointer p, GClosure*) { delete static_cast<ByteCallSource*>(p); }, GConnectFlags{});
  g_object_unref(content);

  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  forward_page_notifications(view);

  // Registration is what lets this view's commands through the caller checks.
  state_->views.push_back(RegisteredView{view, std::move(labels)});
  return view;
}

void WebContext::forget_web_view(WebKitWebView* view) {
  // Later calls from this view are refused as belonging to no window.
  std::erase_if(state_->views, [view](const RegisteredView& v) { return v.view == view; });
}

}  // namespace platform::gtk
