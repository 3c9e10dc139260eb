/*
 * DeepLink keeps its URL schemes and the latest batch of links under one mutex. setup() takes the
 * schemes from the options, or from the "deep-link" plugin configuration when none are given, and
 * validates them. It then keeps any links among the start arguments as the current batch. Later
 * links arrive through Opened run events or the arguments of a second instance. Both go through
 * deliver(), which makes them current and emits them to the pages, and get_current answers with
 * the current batch.
 */
#include <cstdio>
#include <mutex>
#include <variant>

#include "platform/app.hpp"
#include "platform/deep_link.hpp"
#include "platform/thread_check.hpp"

namespace platform {

// The mutex guards schemes and current. It is mutable so the const readers can lock it.
struct DeepLink::Impl {
  DeepLinkOptions options;
  mutable std::mutex mutex;
  std::vector<std::string> schemes;
  // Stays unset until a non-empty batch arrives, then holds the most recent one.
  std::optional<std::vector<std::string>> current;
};

DeepLink::DeepLink(DeepLinkOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

DeepLink::~DeepLink() = default;

Status DeepLink::setup(App& app) {
  PLATFORM_ASSERT_MAIN_THREAD();
  std::vector<std::string> schemes = impl_->options.schemes;
  // Schemes given in the options win. The configuration is read only when they are empty.
  if (schemes.empty()) {
    const Json& plugins = app.context().config.plugins;
    // A plugins value that is not an object counts as having no "deep-link" entry.
    const auto entry = plugins.is_object() ? plugins.find("deep-link") : plugins.end();
    if (!plugins.is_object() || entry == plugins.end()) return fail("deep-link: no URL scheme is configured");
    auto configured = deep_link_schemes(*entry);
    if (!configured) return fail("deep-link: " + configured.error().text);
    schemes = std::move(*configured);
  }
  // A single invalid scheme fails the whole setup.
  for (const auto& scheme : schemes) {
    if (!valid_url_scheme(scheme)) return fail("deep-link: \"" + scheme + "\" is not a URL scheme");
  }

  auto args = impl_->options.start_args ? Result<std::vector<std::string>>(*impl_->options.start_args)
                                        : this_process_arguments();
  std::vector<std::string> urls;
  if (args) {
    // The first argument is the program itself and is skipped. Only the arguments after it are
    // passed along with the schemes.
    if (!args->empty()) urls = urls_of_schemes({args->begin() + 1, args->end()}, schemes);
  } else {
    // Without its arguments the program still runs; only a link that
    // started it is lost.
    std::fprintf(stderr, "deep-link: %s\n", args.error().text.c_str());
  }

  std::lock_guard lock(impl_->mutex);
  impl_->schemes = std::move(schemes);
  // With no links in the start arguments, current stays unset.
  if (!urls.empty()) impl_->current = std::move(urls);
  return {};
}

bool DeepLink::handle_command(App& app, std::string_view command, Invoke& call) {
  (void)app;
  PLATFORM_ASSERT_MAIN_THREAD();
  if (command != "get_current") return false;
  auto urls = current();
  // Answers null before any link has arrived.
  call.reply.resolve(urls ? Json(*urls) : Json(nullptr));
  return true;
}

void DeepLink::on_run_event(App& app, const RunEvent& event) {
  PLATFORM_ASSERT_MAIN_THREAD();
  // Every other kind of run event is ignored.
  if (const auto* opened = std::get_if<Opened>(&event)) deliver(app, urls_of_schemes(opened->urls, schemes()));
}

void DeepLink::handle_second_instance_args(App& app, const std::vector<std::string>& args) {
  // An empty argument list would make begin() + 1 run past the end, so it returns here.
  if (args.empty()) return;
  deliver(app, urls_of_schemes({args.begin() + 1, args.end()}, schemes()));
}

void DeepLink::deliver(App& app, std::vector<std::string> urls) {
  // An empty batch neither replaces current nor emits anything.
  if (urls.empty()) return;
  // Bytes that are not valid UTF-8 are replaced rather than making dump throw.
  const std::string payload = Json(urls).dump(-1, ' ', false, Json::error_handler_t::replace);
  // Held while the event leaves, so that the pages get deliveries in the
  // order in which they became current. Sending is best effort: a page that
  // is not there yet asks with get_current when it comes.
  std::lock_guard lock(impl_->mutex);
  // The batch becomes current before the event is sent, so a page that asks with get_current after
  // the event sees the same links.
  impl_->current = std::move(urls);
  (void)app.emit(kDeepLinkNewUrlEvent, payload);
}

// Returns a copy taken under the lock.
std::optional<std::vector<std::string>> DeepLink::current() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->current;
}

std::vector<std::string> DeepLink::schemes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->schemes;
}

// Null when no component is registered as "deep-link", or when that component is not a DeepLink.
DeepLink* deep_link(App& app) { return dynamic_cast<DeepLink*>(app.component("deep-link")); }

}  // namespace platform
