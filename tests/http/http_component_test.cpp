// The HTTP component driven the way the page drives it: commands through the
// application's invoke path, from the popover's page, against servers on
// 127.0.0.1 that record what reaches them.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/http.hpp"
#include "test_server.hpp"

namespace platform {
namespace {

using testing_http::Gate;
using testing_http::ReceivedRequest;
using testing_http::Response;
using testing_http::TestServer;

// Upper bound on every wait for an answer or a server event, so a hang shows up as a test failure
// after 30 seconds instead of blocking the run.
constexpr auto kPatience = std::chrono::seconds(30);

// Standard base64 with '=' padding, used to encode request bodies the way the page sends them:
// "{}" (bytes 123, 125) becomes "e30=" and "x" becomes "eA==".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full group of three bytes is read as one 24-bit number and written as four 6-bit
  // characters, highest bits first.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  // One or two leftover bytes are zero-padded on the right and finished with two or one '=', so
  // the output length stays a multiple of four.
  if (bytes.size() - i == 1) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += std::string{kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += std::string{kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// Shifts each alphabet character's 6 bits into `buffer` and emits a byte whenever 8 or more bits
// are held; characters outside the alphabet, '=' included, are skipped. For "e30=": 'e' gives 6
// bits, '3' brings 12 and emits 123 ('{'), '0' brings 10 and emits 125 ('}'), and the last 2 bits
// are dropped.
std::string unbase64(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    buffer = buffer << 6 | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// One reply to an invoke: `ok` tells success from failure, and `value` is the parsed reply, which
// for a failure is the error message as a JSON string.
struct Answer {
  bool ok = false;
  Json value;
};

// The permission data of the five commands, each with its scope id, all
// five scopes being `scope`: what the packaged table holds.
std::shared_ptr<const AccessTable> access_for(const UrlScope& scope) {
  // Ids run from 1 to 5 in the order of `commands`, and each grant lists only the "popover"
  // window, the label every call from Page carries.
  auto table = std::make_shared<AccessTable>();
  const char* commands[] = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"};
  std::uint64_t id = 1;
  for (const char* command : commands) {
    // The key is the full invoke command name, as Page::call builds it.
    table->resolved.allowed[std::string("plugin:http|") + command] = {CommandGrant{id, {"popover"}, {}, {}}};
    table->resolved.command_scopes[id] = scope;
    ++id;
  }
  return table;
}

// The popover's page, as far as the HTTP component can tell.
class Page {
 public:
  // Builds an app with one hidden window labelled "popover" and the HTTP component; without a
  // scope, `context.access` stays unset.
  explicit Page(std::optional<UrlScope> scope, HttpOptions options = {}) {
    Context context;
    context.config.product_name = "Test";
    context.config.identifier = "com.example.test";
    WindowConfig popover;
    popover.label = "popover";
    popover.visible = false;
    context.config.app.windows.push_back(popover);
    if (scope) context.access = access_for(*scope);
    auto backend = std::make_unique<headless::HeadlessBackend>();
    // The raw pointer is taken before `backend` is moved into build, after which the unique_ptr no
    // longer refers to it.
    backend_ = backend.get();
    AppBuilder builder;
    builder.component(std::make_unique<HttpComponent>(options));
    auto app = builder.build(std::move(context), std::move(backend));
    // A build failure is recorded, not thrown, and leaves `app_` empty.
    EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error().text);
    if (app.ok()) app_ = std::move(app).value();
  }

  // Issues the command and returns at once with a future, so a test can send a second command,
  // such as a cancel, while the first still waits. The promise is shared because the reply
  // callback holds its own copy and may run after this call has returned.
  std::future<Answer> call(const std::string& command, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    Invoke invoke;
    invoke.command = "plugin:http|" + command;
    invoke.body = std::move(args);
    invoke.window_label = "popover";
    invoke.webview_label = "popover";
    // The reply text is parsed as JSON whether the call succeeded or not.
    invoke.reply = Reply([promise](bool ok, std::string json) { promise->set_value({ok, Json::parse(json)}); });
    backend_->invoke(std::move(invoke));
    return answer;
  }

  // Static so that futures obtained from `call` can be waited on later, after other commands have
  // been sent.
  static Answer wait(std::future<Answer>& answer) {
    if (answer.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      // A timeout yields a failed answer whose value is the string "no answer", so later checks
      // fail instead of blocking.
      return {false, Json("no answer")};
    }
    return answer.get();
  }

  Answer invoke(const std::string& command, Json args) {
    auto answer = call(command, std::move(args));
    return wait(answer);
  }

  // fetch, expected to be accepted: the rid.
  std::uint64_t fetch(const std::string& method, const std::string& url, Json headers = Json::array(),
                      Json body = nullptr) {
    // All four arguments are always sent; an empty header list and a null body mean none.
    auto answer = invoke("fetch", {{"method", method}, {"url", url}, {"headers", headers}, {"body", body}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    // 0 stands for a refused fetch, after the failure has been recorded.
    return answer.ok ? answer.value.get<std::uint64_t>() : 0;
  }

  // fetch_read_body until done: the whole body and how many answers it took.
  std::pair<std::string, int> read_all(std::uint64_t rid) {
    std::string body;
    // `reads` counts every answer, the final one that reports `done` included, and also the
    // failing one if the loop stops early.
    for (int reads = 1;; ++reads) {
      auto piece = invoke("fetch_read_body", {{"rid", rid}});
      if (!piece.ok) {
        ADD_FAILURE() << piece.value.dump();
        return {body, reads};
      }
      // Each piece carries its bytes as base64 in `data` and a `done` flag that ends the loop.
      body += unbase64(piece.value["data"].get<std::string>());
      if (piece.value["done"].get<bool>()) return {body, reads};
    }
  }

 private:
  headless::HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<App> app_;
};

UrlScope scope_of(std::initializer_list<std::string> origins) {
  UrlScope scope;
  for (const auto& origin : origins) scope.allow.push_back({origin + "/*"});
  return scope;
}

// The head lists headers as [name, value] pairs; the name is compared exactly, case included, and
// the first match wins.
std::optional<std::string> header_of(const Json& head, std::string_view name) {
  for (const auto& pair : head["headers"]) {
    if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
  }
  return std::nullopt;
}

TEST(HttpComponent, StreamsTheHeadAndThenTheBodyAsItArrives) {
  // The gate holds back every chunk after the first until the test opens it, so the first read can
  // only return what had already arrived.
  auto gate = std::make_shared<Gate>();
  TestServer server([&](const ReceivedRequest&) {
    Response r;
    r.headers = {{"X-Test", "yes"}, {"Content-Type", "text/plain"}};
    r.chunks = std::vector<std::string>{"first ", "second"};
    r.gate = gate;
    return r;
  });
  Page page(scope_of({server.origin()}));

  const auto rid = page.fetch("GET", server.origin() + "/stream?x=1");
  // fetch_send answers with the status, reason and headers of the response.
  auto head = page.invoke("fetch_send", {{"rid", rid}});
  ASSERT_TRUE(head.ok) << head.value.dump();
  EXPECT_EQ(head.value["status"], 200);
  EXPECT_EQ(head.value["statusText"], "OK");
  EXPECT_EQ(header_of(head.value, "X-Test"), "yes");
  EXPECT_EQ(header_of(head.value, "Content-Type"), "text/plain");

  // The first piece reaches the page while the server still holds the rest.
  auto first = page.invoke("fetch_read_body", {{"rid", rid}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(unbase64(first.value["data"].get<std::string>()), "first ");
  EXPECT_FALSE(first.value["done"].get<bool>());

  // Opening the gate releases "second" and the end of the chunked body.
  gate->open();
  EXPECT_EQ(page.read_all(rid).first, "second");
  // After the end the rid is gone.
  auto after = page.invoke("fetch_read_body", {{"rid", rid}});
  EXPECT_FALSE(after.ok);
  // The refusal text is the one an unknown id gets in RefusesMalformedCalls.
  EXPECT_EQ(after.value, "no HTTP request with id " + std::to_string(rid));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/stream?x=1");
}

TEST(HttpComponent, ALargeBodyArrivesWholeThroughASmallQueue) {
  std::vector<std::string> chunks;
  std::string expected;
  // 64 chunks of 16 KiB make 1 MiB whose bytes depend on both position and chunk index, so a lost,
  // repeated or reordered chunk changes the body.
  for (int i = 0; i < 64; ++i) {
    std::string chunk(16 * 1024, '\0');
    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<char>((k * 31 + static_cast<std::size_t>(i)) & 0xFF);
    expected += chunk;
    chunks.push_back(std::move(chunk));
  }
  TestServer server([&](const ReceivedRequest&) {
    Response r;
    r.chunks = chunks;
    return r;
  });
  HttpOptions options;
  // The component may buffer only 8 KiB and answer at most 4 KiB per read, far less than the 1 MiB
  // body.
  options.max_buffered_body = 8 * 1024;
  options.max_body_piece = 4 * 1024;
  Page page(scope_of({server.origin()}), options);

  const auto rid = page.fetch("GET", server.origin() + "/big");
  ASSERT_TRUE(page.invoke("fetch_send", {{"rid", rid}}).ok);
  // With pieces of at most 4096 bytes, 1,048,576 bytes need at least 256 answers, the bound the
  // last check uses.
  const auto [body, reads] = page.read_all(rid);
  EXPECT_EQ(body.size(), expected.size());
  // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print both megabyte strings.
  EXPECT_TRUE(body == expected);
  // No answer is larger than a piece.
  EXPECT_GE(reads, static_cast<int>(expected.size() / options.max_body_piece));
}

TEST(HttpComponent, APostCarriesItsBodyAndHeaders) {
  TestServer server([](const ReceivedRequest&) {
    Response r;
    r.status = 201;
    r.reason = "Created";
    r.headers = {{"Content-Type", "application/json"}, {"ETag", "\"v2\""}};
    r.chunks = std::vector<std::string>{R"({"ok":true})"};
    return r;
  });
  Page page(scope_of({server.origin()}));

  // The body goes over as base64, and the server must record the raw JSON byte for byte.
  const std::string json = R"({"decision":"take","reason":null})";
  const auto rid = page.fetch("POST", server.origin() + "/api/fenik/events/1/decision",
                              Json::array({Json::array({"Authorization", "Bearer token-1"}),
                                           Json::array({"Accept", "application/json"}),
                                           Json::array({"Content-Type", "application/json"}),
                                           Json::array({"X-Custom", "  padded  "})}),
                              base64(json));
  auto head = page.invoke("fetch_send", {{"rid", rid}});
  ASSERT_TRUE(head.ok) << head.value.dump();
  EXPECT_EQ(head.value["status"], 201);
  EXPECT_EQ(head.value["statusText"], "Created");
  EXPECT_EQ(header_of(head.value, "ETag"), "\"v2\"");
  EXPECT_EQ(page.read_all(rid).first, R"({"ok":true})");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/fenik/events/1/decision");
  EXPECT_EQ(seen.body, json);
  EXPECT_EQ(seen.header("Authorization"), "Bearer token-1");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("X-Custom"), "padded");
  // Content-Length is the decoded body's size, not that of its base64 text.
  EXPECT_EQ(seen.header("Content-Length"), std::to_string(json.size()));
  // No Expect header goes with the body.
  EXPECT_FALSE(seen.header("Expect").has_value());
}

TEST(HttpComponent, OtherMethodsAndEmptyBodies) {
  TestServer server([](const ReceivedRequest& request) {
    Response r;
    // Only /empty answers 204 with no body, and every method in the loop below asks for it.
    if (request.target == "/empty") {
      r.status = 204;
      r.reason = "No Content";
    } else {
      r.chunks = std::vector<std::string>{"x"};
    }
    return r;
  });
  Page page(scope_of({server.origin()}));

  // The page releases bodiless answers without reading them.
  for (const char* method : {"HEAD", "DELETE", "PATCH"}) {
    const auto rid = page.fetch(method, server.origin() + "/empty");
    auto head = page.invoke("fetch_send", {{"rid", rid}});
    ASSERT_TRUE(head.ok) << method << ": " << head.value.dump();
    EXPECT_EQ(head.value["status"], 204) << method;
    // The rid of a bodiless answer is released with fetch_cancel_body, which replies null.
    auto released = page.invoke("fetch_cancel_body", {{"rid", rid}});
    EXPECT_TRUE(released.ok);
    EXPECT_TRUE(released.value.is_null());
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[2].method, "PATCH");
  // A PATCH without a body still declares a zero length.
  EXPECT_EQ(requests[2].header("Content-Length"), "0");
}

TEST(HttpComponent, ARefusedUrlIsAnsweredAtOnceAndNeverContacted) {
  TestServer allowed([](const ReceivedRequest&) { return Response{}; });
  TestServer other([](const ReceivedRequest&) { return Response{}; });
  Page page(scope_of({allowed.origin()}));

  // Each differs from the allowed origin in one way. The fourth holds the allowed host and port
  // only as userinfo before '@', so its real host is the other server's; the last three are not
  // http URLs on that origin at all.
  const std::string refused[] = {
      other.origin() + "/api",                                      // another port
      "http://localhost:" + std::to_string(allowed.port()) + "/",   // another host name
      "https://127.0.0.1:" + std::to_string(allowed.port()) + "/",  // another scheme
      "http://127.0.0.1:" + std::to_string(allowed.port()) + "@127.0.0.1:" + std::to_string(other.port()) + "/",
      "file:///etc/passwd",
      "zolva-fenik://auth/callback",
      "/api/fenik/state",
      "not a url",
  };
  for (const auto& url : refused) {
    auto answer = page.invoke("fetch", {{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"body", nullptr}});
    EXPECT_FALSE(answer.ok) << url;
    // Every refusal quotes the URL exactly as given.
    EXPECT_EQ(answer.value, "url not allowed on the configured scope: " + url);
  }
  // Neither server saw a connection: the scope is checked before anything is contacted.
  EXPECT_EQ(other.connections(), 0);
  EXPECT_EQ(allowed.connections(), 0);
}

TEST(HttpComponent, WithoutPermissionDataNothingIsReachable) {
  TestServer server([](const ReceivedRequest&) { return Response{}; });
  // No permission table is given to the app.
  Page page(std::nullopt);
  const std::string url = server.origin() + "/";
  auto answer = page.invoke("fetch", {{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"body", nullptr}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "url not allowed on the configured scope: " + url);
  EXPECT_EQ(server.connections(), 0);
}

TEST(HttpComponent, ARedirectToARefusedOriginIsStopped) {
  TestServer other([](const ReceivedRequest&) { return Response{}; });
  const std::string target = other.origin() + "/secret?token=1";
  // The redirect points to an origin outside the scope, with a query that must not be requested.
  TestServer server([&](const ReceivedRequest&) {
    Response r;
    r.status = 302;
    r.reason = "Found";
    r.headers = {{"Location", target}};
    return r;
  });
  Page page(scope_of({server.origin()}));

  const auto rid = page.fetch("GET", server.origin() + "/go");
  auto head = page.invoke("fetch_send", {{"rid", rid}});
  // The refusal comes from fetch_send and quotes the redirect target, and the other server is
  // never connected.
  EXPECT_FALSE(head.ok);
  EXPECT_EQ(head.value, "url not allowed on the configured scope: " + target);
  EXPECT_EQ(other.connections(), 0);
  // The failure was the request's last answer.
  EXPECT_FALSE(page.invoke("fetch_read_body", {{"rid", rid}}).ok);
}

TEST(HttpComponent, RedirectsInsideTheScopeAreFollowedAsBrowsersDo) {
  TestServer second([](const ReceivedRequest&) {
    Response r;
    r.chunks = std::vector<std::string>{"second"};
    return r;
  });
  TestServer server([&](const ReceivedRequest& request) {
    Response r;
    if (request.target == "/see-other") {
      r.status = 303;
      r.headers = {{"Location", "/landing?from=303"}};
    } else if (request.target == "/temporary") {
      r.status = 307;
      r.headers = {{"Location", "landing"}};
    } else if (request.target == "/away") {
      r.status = 301;
      r.headers = {{"Location", second.origin() + "/moved"}};
    } else {
      r.chunks = std::vector<std::string>{"landed"};
    }
    return r;
  });
  Page page(scope_of({server.origin(), second.origin()}));
  const Json headers = Json::array({Json::array({"Content-Type", "application/json"}),
                                    Json::array({"Authorization", "Bearer secret"})});

  // 303: the POST becomes a GET without its body.
  auto rid = page.fetch("POST", server.origin() + "/see-other", headers, base64("{}"));
  ASSERT_TRUE(page.invoke("fetch_send", {{"rid", rid}}).ok);
  EXPECT_EQ(page.read_all(rid).first, "landed");
  // 307: the same request again, body and all.
  rid = page.fetch("POST", server.origin() + "/temporary", headers, base64("{\"a\":1}"));
  ASSERT_TRUE(page.invoke("fetch_send", {{"rid", rid}}).ok);
  EXPECT_EQ(page.read_all(rid).first, "landed");
  // 301 to another origin: the credentials stay behind.
  rid = page.fetch("GET", server.origin() + "/away", headers);
  ASSERT_TRUE(page.invoke("fetch_send", {{"rid", rid}}).ok);
  EXPECT_EQ(page.read_all(rid).first, "second");

  const auto seen = server.requests();
  // Five requests reach the first server, in order: /see-other, its 303 target, /temporary, its
  // 307 target, and /away.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].target, "/landing?from=303");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_FALSE(seen[1].header("Content-Type").has_value());
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer secret");  // same origin
  EXPECT_EQ(seen[3].method, "POST");
  // The relative Location "landing" sent from /temporary resolves against that path to /landing.
  EXPECT_EQ(seen[3].target, "/landing");
  EXPECT_EQ(seen[3].body, "{\"a\":1}");
  const auto moved = second.requests();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].target, "/moved");
  // Across origins only Authorization is dropped; Content-Type still goes along.
  EXPECT_FALSE(moved[0].header("Authorization").has_value());
  EXPECT_EQ(moved[0].header("Content-Type"), "application/json");
}

TEST(HttpComponent, EndlessRedirectsEnd) {
  TestServer server([](const ReceivedRequest&) {
    Response r;
    r.status = 302;
    r.headers = {{"Location", "/again"}};
    return r;
  });
  HttpOptions options;
  // With a limit of 3, the first request and three followed redirects make four requests, and the
  // fourth 302 is the one that ends the send.
  options.max_redirects = 3;
  Page page(scope_of({server.origin()}), options);
  const auto rid = page.fetch("GET", server.origin() + "/again");
  auto head = page.invoke("fetch_send", {{"rid", rid}});
  EXPECT_FALSE(head.ok);
  // The error names the last Location, resolved to a full URL.
  EXPECT_EQ(head.value, "too many redirects, the last to " + server.origin() + "/again");
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST(HttpComponent, CancelEndsAWaitingSendAndTheConnection) {
  TestServer server([](const ReceivedRequest&) {
    Response r;
    // The server records the request but never answers, so fetch_send stays pending.
    r.stall = true;
    return r;
  });
  Page page(scope_of({server.origin()}));
  const auto rid = page.fetch("GET", server.origin() + "/slow");
  auto pending = page.call("fetch_send", {{"rid", rid}});
  // Waiting until the server has recorded the request makes the cancel hit a send that is in
  // flight, not one that has not started.
  ASSERT_TRUE(server.wait_for_requests(1, kPatience));

  auto cancelled = page.invoke("fetch_cancel", {{"rid", rid}});
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  auto send = Page::wait(pending);
  EXPECT_FALSE(send.ok);
  EXPECT_EQ(send.value, "request cancelled");
  // A cancelled rid is gone: a second send is refused.
  EXPECT_FALSE(page.invoke("fetch_send", {{"rid", rid}}).ok);
  // The server sees the client close the connection.
  EXPECT_TRUE(server.wait_for_closed(1, kPatience));
}

TEST(HttpComponent, CancelBodyDropsTheRestOfTheBody) {
  TestServer server([](const ReceivedRequest&) {
    Response r;
    r.chunks = std::vector<std::string>{"start"};
    // The server sends "start" and then neither the end of the body nor a close, so the next read
    // waits.
    r.hold_open = true;
    return r;
  });
  Page page(scope_of({server.origin()}));
  const auto rid = page.fetch("GET", server.origin() + "/endless");
  ASSERT_TRUE(page.invoke("fetch_send", {{"rid", rid}}).ok);
  auto first = page.invoke("fetch_read_body", {{"rid", rid}});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(unbase64(first.value["data"].get<std::string>()), "start");

  auto pending = page.call("fetch_read_body", {{"rid", rid}});
  // Cancelling the body fails the read that is still waiting and ends the connection.
  auto dropped = page.invoke("fetch_cancel_body", {{"rid", rid}});
  EXPECT_TRUE(dropped.ok);
  auto read = Page::wait(pending);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.value, "request cancelled");
  EXPECT_TRUE(server.wait_for_closed(1, kPatience));
}

TEST(HttpComponent, AnUnreachableServerFailsTheSend) {
  // A port that was free a moment ago.
  std::uint16_t port = 0;
  {
    TestServer gone([](const ReceivedRequest&) { return Response{}; });
    // The server is destroyed at the end of the block, so nothing listens on its port afterwards
    // unless the system hands the port out again in between.
    port = gone.port();
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  Page page(scope_of({origin}));
  const auto rid = page.fetch("GET", origin + "/");
  auto head = page.invoke("fetch_send", {{"rid", rid}});
  EXPECT_FALSE(head.ok);
  // Only the prefix is checked, with rfind at position 0; the rest of the message is not fixed by
  // the test.
  EXPECT_EQ(head.value.get<std::string>().rfind("HTTP request to " + origin + "/ failed: ", 0), 0u) << head.value;
}

TEST(HttpComponent, RefusesMalformedCalls) {
  TestServer server([](const ReceivedRequest&) { return Response{}; });
  Page page(scope_of({server.origin()}));
  const std::string url = server.origin() + "/";
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Each case pairs one malformed call with the exact error it must get, covering missing and
  // ill-typed arguments, bad methods, header names and values, bodies and rids.
  const Case cases[] = {
      {"fetch", {{"method", "GET"}}, "invalid argument `url` for command `plugin:http|fetch`: missing"},
      {"fetch", {{"method", "GE T"}, {"url", url}}, "invalid HTTP method \"GE T\""},
      {"fetch", {{"method", "TRACE"}, {"url", url}}, "HTTP method TRACE is not allowed"},
      {"fetch",
       {{"method", "GET"}, {"url", url}, {"headers", Json::array({Json::array({"X-A", "1\r\nX-Injected: 1"})})}},
       "invalid value for HTTP header X-A"},
      {"fetch",
       {{"method", "GET"}, {"url", url}, {"headers", Json::array({Json::array({"Bad Name", "1"})})}},
       "invalid HTTP header name \"Bad Name\""},
      {"fetch",
       {{"method", "GET"}, {"url", url}, {"headers", Json::array({"X-A"})}},
       "invalid argument `headers` for command `plugin:http|fetch`: expected a list of [name, value] pairs, got \"X-A\""},
      {"fetch", {{"method", "POST"}, {"url", url}, {"body", "not base64!"}},
       "invalid argument `body` for command `plugin:http|fetch`: not valid base64"},
      {"fetch", {{"method", "GET"}, {"url", url}, {"body", base64("x")}}, "a GET request cannot have a body"},
      {"fetch_send", {{"rid", 99}}, "no HTTP request with id 99"},
      {"fetch_read_body", {{"rid", -1}}, "invalid argument `rid` for command `plugin:http|fetch_read_body`: expected a request id, got -1"},
      {"fetch_cancel", Json::object(), "invalid argument `rid` for command `plugin:http|fetch_cancel`: missing"},
  };
  for (const auto& c : cases) {
    auto answer = page.invoke(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_EQ(answer.value, c.error) << c.args.dump();
  }
  // None of the refused calls opened a connection.
  EXPECT_EQ(server.connections(), 0);
  // An unknown command is refused too; its message is not checked.
  auto unknown = page.invoke("fetch_everything", Json::object());
  EXPECT_FALSE(unknown.ok);
}

TEST(HttpComponent, MergedScopeJoinsCommandAndGlobalScopes) {
  CallScopes scopes;
  // Two command scopes and the global one, the second and third each with a deny entry.
  scopes.command = {UrlScope{{{"https://a.example/*"}}, {}}, UrlScope{{{"https://b.example/*"}}, {{"https://b.example/x"}}}};
  scopes.global = UrlScope{{{"https://c.example/*"}}, {{"https://c.example/y"}}};
  const UrlScope merged = merged_scope(scopes);
  // The merge keeps order: allow entries of the command scopes first, then the global ones, and
  // the deny entries likewise.
  EXPECT_EQ(merged.allow, (std::vector<ScopeEntry>{{"https://a.example/*"}, {"https://b.example/*"}, {"https://c.example/*"}}));
  EXPECT_EQ(merged.deny, (std::vector<ScopeEntry>{{"https://b.example/x"}, {"https://c.example/y"}}));
}

}  // namespace
}  // namespace platform
