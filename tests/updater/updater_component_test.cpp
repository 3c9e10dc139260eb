// The updater through its page commands, against a feed and packages served
// from a local HTTP server and signed with keys made by the minisign tool.
// Installs go to a copy of a small program in a temporary folder.

#include "platform/updater.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "files.hpp"
#include "local_http_server.hpp"
#include "minisign_tool.hpp"
#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Json;
using upd_test::SignatureForm;
using namespace std::chrono_literals;

// The path the endpoint template below expands to, given the platform key "linux-x86_64" that the
// feeds here use.
constexpr const char* kFeedPath = "/zolva-fenik-releases/linux-x86_64.json";
// The updater fills in {{target}} and {{arch}} before it sends the request.
constexpr const char* kEndpointPath = "/zolva-fenik-releases/{{target}}-{{arch}}.json";
constexpr const char* kPackagePath = "/packages/app-1.0.1";

// A command's answer: ok, and the parsed reply text, which is a JSON string for errors.
struct Answer {
  bool ok = false;
  Json value;
};

// Sends a page command and waits for its answer (bounded, so that a lost
// answer fails the test instead of hanging it).
Answer call(platform::App& app, const std::string& command, Json args = Json::object()) {
  // The reply holds its own share of the promise, so a reply arriving after the wait gave up still
  // sets a live promise.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  platform::Invoke invoke;
  invoke.command = command;
  invoke.body = std::move(args);
  invoke.window_label = "popover";
  invoke.webview_label = "popover";
  invoke.reply = platform::Reply([promise](bool ok, std::string text) { promise->set_value({ok, Json::parse(text)}); });
  static_cast<platform::headless::HeadlessBackend&>(app.backend()).invoke(std::move(invoke));
  // On a timeout the answer is a failure whose value is the string "no answer".
  if (answer.wait_for(120s) != std::future_status::ready) return {false, "no answer"};
  return answer.get();
}

// Errors come back as JSON strings; anything else is dumped so that messages stay readable.
std::string text_of(const Answer& answer) { return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump(); }

// The feed's signature field is the whole .minisig text as one base64 string, the form a feed
// carries.
std::string feed(const std::string& version, const std::string& package_url, const std::string& signature_text) {
  Json document = {{"version", version},
                   {"notes", "A better pet."},
                   {"pub_date", "2025-03-01T12:00:00Z"},
                   {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", upd_test::base64(signature_text)}}}}}};
  return document.dump(2);
}

class Updater : public ::testing::Test {
 protected:
  // Keys are made once for the suite, since each make_key_pair runs the minisign program.
  static void SetUpTestSuite() {
    keys_ = std::make_unique<upd_test::TempDir>();
    trusted_ = upd_test::make_key_pair(keys_->path(), "trusted");
    other_ = upd_test::make_key_pair(keys_->path(), "other");
  }
  static void TearDownTestSuite() { keys_.reset(); }

  void SetUp() override {
    target_ = dir_.path() / "app";
    // Each test starts in a fresh folder from a target that prints 1.0.0, with mode 0750.
    upd_test::write_file(target_, "#!/bin/sh\necho 1.0.0\n", 0750);
    // Running the package touches package-ran, so that file's absence shows the updater did not
    // execute what it installed.
    package_ = "#!/bin/sh\ntouch '" + (dir_.path() / "package-ran").string() + "'\necho 1.0.1\n";
    signing_dir_ = dir_.path() / "signing";
    fs::create_directory(signing_dir_);
  }

  platform::UpdaterOptions options() const {
    platform::UpdaterOptions options;
    // The endpoint list holds the template, and the key is the public-key file's text in base64.
    options.settings = platform::UpdaterSettings{{server_.url(kEndpointPath)}, upd_test::base64(trusted_.public_text)};
    options.install_path = target_;
    options.current_version = "1.0.0";
    return options;
  }

  // build expects success and yields null on failure; try_build returns the result so that tests
  // can examine a refused build.
  std::unique_ptr<platform::App> build(platform::UpdaterOptions options, platform::Context context = {},
                                       platform::Runtime::Options runtime = {}) {
    auto app = try_build(std::move(options), std::move(context), runtime);
    EXPECT_TRUE(app.ok()) << app.error().text;
    return app.ok() ? std::move(*app) : nullptr;
  }

  static platform::Result<std::unique_ptr<platform::App>> try_build(platform::UpdaterOptions options,
                                                                    platform::Context context = {},
                                                                    platform::Runtime::Options runtime = {}) {
    platform::AppBuilder builder;
    builder.component(std::make_unique<platform::Updater>(std::move(options)));
    builder.runtime_options(runtime);
    return builder.build(std::move(context), std::make_unique<platform::headless::HeadlessBackend>());
  }

  // Signs `signed_bytes` and returns the signature file's text.
  std::string sign(const std::string& signed_bytes, const upd_test::KeyPair& key, SignatureForm form,
                   const std::string& comment = "timestamp:1740830400 file:app-1.0.1") {
    // The counter gives each signed file its own name, so no signature file overwrites one still
    // in use.
    const auto file = signing_dir_ / ("signed-" + std::to_string(++signed_count_));
    upd_test::write_file(file, signed_bytes);
    return upd_test::sign_file(key, file, comment, form);
  }

  // Serves the package and a feed for `version` that points at it.
  void publish(const std::string& version, const std::string& served_package, const std::string& signature_text) {
    // The feed names the package by its absolute URL on the same server.
    server_.serve(kPackagePath, served_package);
    server_.serve(kFeedPath, feed(version, server_.url(kPackagePath), signature_text));
  }

  // Checks, expects an offer and answers its rid.
  std::uint64_t offered_rid(platform::App& app) {
    // Yields 0, after flagging the failure, when the check answered anything but an object.
    const auto answer = call(app, "plugin:updater|check");
    EXPECT_TRUE(answer.ok) << text_of(answer);
    EXPECT_TRUE(answer.value.is_object()) << answer.value.dump();
    return answer.value.is_object() ? answer.value.value("rid", std::uint64_t{0}) : 0;
  }

  static std::unique_ptr<upd_test::TempDir> keys_;
  static upd_test::KeyPair trusted_;
  static upd_test::KeyPair other_;

  upd_test::TempDir dir_;
  upd_test::LocalHttpServer server_;
  fs::path target_;
  fs::path signing_dir_;
  std::string package_;
  int signed_count_ = 0;
};

std::unique_ptr<upd_test::TempDir> Updater::keys_;
upd_test::KeyPair Updater::trusted_;
upd_test::KeyPair Updater::other_;

TEST_F(Updater, CheckAsksThisPlatformsFeedAndOffersTheNewerVersion) {
  publish("1.0.1", package_, sign(package_, trusted_, SignatureForm::Prehashed));
  auto app = build(options());
  ASSERT_TRUE(app);

  const auto answer = call(*app, "plugin:updater|check");
  ASSERT_TRUE(answer.ok) << text_of(answer);
  ASSERT_TRUE(answer.value.is_object()) << answer.value.dump();
  // The offer carries a numeric rid for download_and_install, and the feed's notes and pub_date
  // come back as body and date.
  EXPECT_TRUE(answer.value["rid"].is_number_unsigned());
  EXPECT_EQ(answer.value["version"], "1.0.1");
  EXPECT_EQ(answer.value["currentVersion"], "1.0.0");
  EXPECT_EQ(answer.value["date"], "2025-03-01T12:00:00Z");
  EXPECT_EQ(answer.value["body"], "A better pet.");
  // A check fetches only the feed, never the package.
  EXPECT_EQ(server_.requests(), std::vector<std::string>{kFeedPath});
}

TEST_F(Updater, AGoodUpdateReplacesTheExecutableAndKeepsItsMode) {
  for (const auto form : {SignatureForm::Prehashed, SignatureForm::Legacy}) {
    SCOPED_TRACE(form == SignatureForm::Prehashed ? "prehashed" : "legacy");
    // Each iteration starts again from the old program, because the previous iteration installed
    // the package.
    upd_test::write_file(target_, "#!/bin/sh\necho 1.0.0\n", 0750);
    const auto before = upd_test::state_of(target_);
    publish("1.0.1", package_, sign(package_, trusted_, form));
    auto app = build(options());
    ASSERT_TRUE(app);

    const auto rid = offered_rid(*app);
    const auto answer = call(*app, "plugin:updater|download_and_install", {{"rid", rid}});
    ASSERT_TRUE(answer.ok) << text_of(answer);
    EXPECT_TRUE(answer.value.is_null());

    const auto after = upd_test::state_of(target_);
    EXPECT_EQ(after.bytes, package_);
    EXPECT_EQ(after.mode, 0750u);
    EXPECT_NE(after.inode, before.inode) << "replaced by a rename, not rewritten in place";
    EXPECT_EQ(upd_test::names_in(dir_.path()), (std::vector<std::string>{"app", "signing"}));
    EXPECT_FALSE(fs::exists(dir_.path() / "package-ran")) << "the updater must not run what it installs";

    // The installed file is the new program and runs.
    const auto output = dir_.path() / "signing" / "output";
    // Running the new program also touches package-ran, so that file is removed afterwards for the
    // next iteration's check.
    ASSERT_EQ(upd_test::run_program({target_.string()}, output).exit_code, 0);
    EXPECT_EQ(upd_test::read_file(output), "1.0.1\n");
    fs::remove(dir_.path() / "package-ran");

    // An installed update is no longer on offer.
    const auto again = call(*app, "plugin:updater|download_and_install", {{"rid", rid}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(upd_test::state_of(target_), after);
  }
}

TEST_F(Updater, BadSignaturesAreRefusedAndTheExecutableIsUntouched) {
  std::string flipped = package_;
  // Flips bit 0x20 of the third byte from the end, inside the version on the last line, so the
  // length stays the same.
  flipped[flipped.size() - 3] ^= 0x20;
  const std::string good = sign(package_, trusted_, SignatureForm::Prehashed);
  const std::string edited_comment = [&] {
    std::string text = good;
    // The untrusted comment, which nothing protects, ends in the same words.
    const std::string mark = "\ntrusted comment: ";
    // The insert lands at the start of the comment's value, so the comment becomes
    // "xtimestamp:..." while the global signature still covers the old text.
    const auto at = text.find(mark) + mark.size();
    text.insert(at, "x");
    return text;
  }();

  struct Case {
    const char* name;
    std::string served_package;
    std::string signature;
    const char* expected;
  };
  // The first two cases sign other bytes with the right key. The last case serves a signature file
  // with only a comment line, which cannot be parsed.
  const Case cases[] = {
      {"signature of another file", package_, sign("#!/bin/sh\necho evil\n", trusted_, SignatureForm::Prehashed),
       "does not match the file"},
      {"legacy signature of another file", package_, sign("#!/bin/sh\necho evil\n", trusted_, SignatureForm::Legacy),
       "does not match the file"},
      {"signed with another key", package_, sign(package_, other_, SignatureForm::Prehashed), "made with another key"},
      {"edited trusted comment", package_, edited_comment, "trusted comment's signature does not verify"},
      {"flipped byte in the package", flipped, good, "does not match the file"},
      {"a signature that is not one", package_, "untrusted comment: nothing\n", "signature cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken for each case, so each case shows that a refusal changes nothing on disk.
    const auto before = upd_test::state_of(target_);
    const auto names_before = upd_test::names_in(dir_.path());
    publish("1.0.1", c.served_package, c.signature);
    auto app = build(options());
    ASSERT_TRUE(app);

    // offered_rid expects the check to succeed even with a bad signature, since signatures are
    // only verified at download_and_install.
    const auto answer = call(*app, "plugin:updater|download_and_install", {{"rid", offered_rid(*app)}});
    ASSERT_FALSE(answer.ok) << "installed although " << c.name;
    const auto text = text_of(answer);
    // Every refusal names the version first and then the reason.
    EXPECT_NE(text.find("refused the update 1.0.1"), std::string::npos) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(upd_test::state_of(target_), before);
    EXPECT_EQ(upd_test::names_in(dir_.path()), names_before) << "no staged file may be left behind";
    EXPECT_FALSE(fs::exists(dir_.path() / "package-ran"));
  }
}

TEST_F(Updater, NoUpdateUnlessTheFeedsVersionIsNewer) {
  struct Case {
    const char* current;
    const char* feed;
    bool offered;
  };
  // Ordering as in Semantic Versioning: a pre-release ranks below its release, build metadata is
  // ignored, and numbers compare as numbers (1.10.0 above 1.9.0, beta.11 above beta.2). An equal
  // or older version is no offer.
  const Case cases[] = {
      {"1.0.0", "1.0.0", false},        {"1.0.0", "0.9.9", false},       {"1.0.0", "1.0.0-rc.1", false},
      {"1.0.0", "1.0.0+build.2", false}, {"1.0.0", "1.0.1", true},       {"1.0.1-rc.1", "1.0.1", true},
      {"1.9.0", "1.10.0", true},         {"1.0.0-beta.2", "1.0.0-beta.11", true},
  };
  // One signature serves every case, because only the version in the feed changes.
  const auto signature = sign(package_, trusted_, SignatureForm::Prehashed);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " → " + c.feed);
    publish(c.feed, package_, signature);
    auto settings = options();
    settings.current_version = c.current;
    auto app = build(settings);
    ASSERT_TRUE(app);
    const auto answer = call(*app, "plugin:updater|check");
    ASSERT_TRUE(answer.ok) << text_of(answer);
    // Without an offer the check still succeeds, but answers something other than an object.
    EXPECT_EQ(answer.value.is_object(), c.offered) << answer.value.dump();
    if (c.offered) {
      EXPECT_EQ(answer.value["version"], c.feed);
    }
  }
}

TEST_F(Updater, UnreadableFeedsAreFailedChecks) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* expected;
  };
  // Valid JSON whose only platform entry is darwin-x86_64, so there is nothing for this platform.
  const std::string no_linux_entry =
      R"({"version":"1.0.1","platforms":{"darwin-x86_64":{"url":"http://127.0.0.1:1/p","signature":"c2ln"}}})";
  const Case cases[] = {
      {"not JSON", "<html><body>Bad gateway</body></html>", 200, "the update feed is not JSON"},
      {"truncated", R"({"version":"1.0.1","platforms":{)", 200, "the update feed is not JSON"},
      {"no entry for this platform", no_linux_entry, 200, "no entry for the platform \"linux-x86_64\""},
      {"server error", "oops", 500, "answered HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.serve(kFeedPath, c.body, c.status);
    auto app = build(options());
    ASSERT_TRUE(app);
    const auto answer = call(*app, "plugin:updater|check");
    ASSERT_FALSE(answer.ok) << answer.value.dump();
    EXPECT_NE(text_of(answer).find(c.expected), std::string::npos) << text_of(answer);
    // Each failure also names the feed URL it came from.
    EXPECT_NE(text_of(answer).find(server_.url(kFeedPath)), std::string::npos) << "names the feed: " << text_of(answer);
  }
}

TEST_F(Updater, EndpointsAreTriedInOrderAndRedirectsFollowed) {
  publish("1.0.1", package_, sign(package_, trusted_, SignatureForm::Prehashed));
  server_.redirect("/moved.json", kFeedPath);
  auto settings = options();
  // The first endpoint expands to /missing/linux.json, which is not served, so the check falls
  // through to the second endpoint, whose redirect leads to the feed.
  settings.settings->endpoints = {server_.url("/missing/{{target}}.json"), server_.url("/moved.json")};
  auto app = build(settings);
  ASSERT_TRUE(app);
  const auto answer = call(*app, "plugin:updater|check");
  ASSERT_TRUE(answer.ok) << text_of(answer);
  EXPECT_EQ(answer.value["version"], "1.0.1");
  // {{target}} alone becomes "linux". The request list shows the order in which the endpoints were
  // tried and that the redirect was followed.
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"/missing/linux.json", "/moved.json", kFeedPath}));

  // When every endpoint fails, the answer names each failure.
  settings.settings->endpoints = {server_.url("/a.json"), server_.url("/b.json")};
  auto failing = build(settings);
  ASSERT_TRUE(failing);
  const auto failed = call(*failing, "plugin:updater|check");
  ASSERT_FALSE(failed.ok);
  EXPECT_NE(text_of(failed).find("/a.json"), std::string::npos) << text_of(failed);
  EXPECT_NE(text_of(failed).find("/b.json"), std::string::npos) << text_of(failed);
}

// Whatever a feed or a redirect says, nothing is fetched from anywhere but
// the endpoint's own origin: a package from elsewhere could be any package
// the key ever signed, an older one presented as new.
TEST_F(Updater, FeedsAndPackagesComeOnlyFromTheEndpointsOrigin) {
  // 127.0.0.2 is this machine too, but another host to the updater, as is
  // another port of 127.0.0.1.
  upd_test::LocalHttpServer elsewhere("127.0.0.2");
  upd_test::LocalHttpServer other_port;
  const auto signature = sign(package_, trusted_, SignatureForm::Prehashed);
  // Both other servers serve a correctly signed feed and package, so only the origin rule can
  // cause the refusals below.
  for (auto* server : {&elsewhere, &other_port}) {
    server->serve(kFeedPath, feed("1.0.1", server->url(kPackagePath), signature));
    server->serve(kPackagePath, package_);
  }

  struct Case {
    const char* name;
    std::string feed_redirect;  // where the feed's path sends the request, if anywhere
    std::string package_url;    // the package the feed names
  };
  const Case cases[] = {
      {"the feed redirects to another host", elsewhere.url(kFeedPath), ""},
      {"the feed redirects to another port", other_port.url(kFeedPath), ""},
      {"the feed names a package on another host", "", elsewhere.url(kPackagePath)},
      {"the feed names a package on another port", "", other_port.url(kPackagePath)},
      {"the feed names a package on a name that is no address", "",
       "http://127.999.0.1:" + std::to_string(server_.port()) + kPackagePath},
      {"the feed redirects to a name that is no address",
       "http://127.999.0.1:" + std::to_string(server_.port()) + kFeedPath, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = upd_test::state_of(target_);
    // A case either serves a feed naming a foreign package, or redirects the feed's own path
    // elsewhere.
    if (c.feed_redirect.empty()) {
      server_.serve(kFeedPath, feed("1.0.1", c.package_url, signature));
    } else {
      server_.redirect(kFeedPath, c.feed_redirect);
    }
    auto app = build(options());
    ASSERT_TRUE(app);
    const auto answer = call(*app, "plugin:updater|check");
    // Even a foreign package URL fails the check itself, before any download is asked for.
    ASSERT_FALSE(answer.ok) << "offered " << answer.value.dump();
    const auto text = text_of(answer);
    // The error quotes the refused URL, saying "not fetched" for a package URL and "not followed"
    // for a redirect.
    EXPECT_NE(text.find(c.feed_redirect.empty() ? c.package_url : c.feed_redirect), std::string::npos) << text;
    EXPECT_NE(text.find(c.feed_redirect.empty() ? "which is not fetched" : "which is not followed"), std::string::npos)
        << text;
    EXPECT_EQ(upd_test::state_of(target_), before);
  }

  // A package whose own request is redirected away is not downloaded.
  publish("1.0.1", package_, signature);
  server_.redirect(kPackagePath, elsewhere.url(kPackagePath));
  const auto before = upd_test::state_of(target_);
  auto app = build(options());
  ASSERT_TRUE(app);
  const auto answer = call(*app, "plugin:updater|download_and_install", {{"rid", offered_rid(*app)}});
  ASSERT_FALSE(answer.ok) << "installed a package from another host";
  EXPECT_NE(text_of(answer).find("was redirected to " + elsewhere.url(kPackagePath)), std::string::npos)
      << text_of(answer);
  EXPECT_EQ(upd_test::state_of(target_), before);
  EXPECT_EQ(upd_test::names_in(dir_.path()), (std::vector<std::string>{"app", "signing"}));

  // Neither foreign server received any request at all.
  EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front();
  EXPECT_TRUE(other_port.requests().empty()) << other_port.requests().front();
}

// Within the endpoint's origin a redirect is followed, relative or not, ten
// times at most; what a redirect carries as its own body never reaches the
// download.
TEST_F(Updater, RedirectsWithinTheOriginAreFollowedTenTimesAtMost) {
  publish("1.0.1", package_, sign(package_, trusted_, SignatureForm::Prehashed));
  // The hops use the five redirect statuses in turn.
  const int statuses[] = {301, 302, 303, 307, 308};
  for (int hop = 0; hop < 10; ++hop) {
    // Hop 9 leads to the package, so /hop/0 reaches it after exactly 10 redirects.
    const std::string next = hop == 9 ? kPackagePath : "/hop/" + std::to_string(hop + 1);
    // Relative and absolute Locations in turn.
    server_.redirect("/hop/" + std::to_string(hop), hop % 2 == 0 ? next : server_.url(next), statuses[hop % 5],
                     "<html>moved</html>");
  }
  server_.serve(kFeedPath, feed("1.0.1", server_.url("/hop/0"), sign(package_, trusted_, SignatureForm::Prehashed)));
  auto app = build(options());
  ASSERT_TRUE(app);
  const auto answer = call(*app, "plugin:updater|download_and_install", {{"rid", offered_rid(*app)}});
  ASSERT_TRUE(answer.ok) << text_of(answer);
  // The installed file holds the package alone, with none of the redirect bodies.
  EXPECT_EQ(upd_test::read_file(target_), package_);
  EXPECT_EQ(server_.requests().back(), kPackagePath);

  // One more is too many.
  upd_test::write_file(target_, "#!/bin/sh\necho 1.0.0\n", 0750);
  const auto before = upd_test::state_of(target_);
  // /hop/start puts an eleventh redirect in front of the chain.
  server_.redirect("/hop/start", "/hop/0");
  server_.serve(kFeedPath,
                feed("1.0.1", server_.url("/hop/start"), sign(package_, trusted_, SignatureForm::Prehashed)));
  auto again = build(options());
  ASSERT_TRUE(again);
  const auto refused = call(*again, "plugin:updater|download_and_install", {{"rid", offered_rid(*again)}});
  ASSERT_FALSE(refused.ok) << "followed eleven redirects";
  EXPECT_NE(text_of(refused).find("more than 10 redirects"), std::string::npos) << text_of(refused);
  EXPECT_EQ(upd_test::state_of(target_), before);
  EXPECT_EQ(upd_test::names_in(dir_.path()), (std::vector<std::string>{"app", "signing"}));

  // 304 is no redirect, whatever Location it names.
  server_.redirect(kFeedPath, "/hop/0", 304);
  auto not_modified = build(options());
  ASSERT_TRUE(not_modified);
  const auto unchanged = call(*not_modified, "plugin:updater|check");
  ASSERT_FALSE(unchanged.ok) << unchanged.value.dump();
  EXPECT_NE(text_of(unchanged).find("answered HTTP 304"), std::string::npos) << text_of(unchanged);
}

// What a download killed half-way left next to the executable (its staged
// file, private and partial) goes at the next start, and before a download.
TEST_F(Updater, LeftoversOfAKilledDownloadGoAtTheNextStartAndBeforeADownload) {
  const auto leftover = [this](const char* unique) {
    // Names a leftover the way staged files are named, ".app.update-" and six characters, with
    // private mode 0600.
    const auto path = dir_.path() / (std::string(".app.update-") + unique);
    upd_test::write_file(path, "#!/bin/sh\necho half of 1.0", 0600);
    return path;
  };
  const auto at_start = leftover("Ab12Cd");
  publish("1.0.1", package_, sign(package_, trusted_, SignatureForm::Prehashed));
  // With one blocking thread, work runs one task after another in the order
  // it was handed over: once a task handed over after the start has run,
  // the start's clean-up has finished and reads the folder no more.
  platform::Runtime::Options one_blocking_thread;
  one_blocking_thread.max_blocking = 1;
  auto app = build(options(), {}, one_blocking_thread);
  ASSERT_TRUE(app);
  auto after_start = app->runtime().spawn_blocking([] {});
  ASSERT_EQ(after_start.wait_for(120s), std::future_status::ready) << "the start's clean-up did not end";
  // The file that existed before the build is gone once the start's clean-up has run.
  EXPECT_FALSE(fs::exists(at_start)) << "still there after the start";

  // Only the clean-up before the download can remove this one.
  leftover("zZ9yY8");
  const auto rid = offered_rid(*app);
  const auto answer = call(*app, "plugin:updater|download_and_install", {{"rid", rid}});
  ASSERT_TRUE(answer.ok) << text_of(answer);
  EXPECT_EQ(upd_test::read_file(target_), package_);
  // Both leftovers are gone, and the install left no staged file of its own.
  EXPECT_EQ(upd_test::names_in(dir_.path()), (std::vector<std::string>{"app", "signing"}));
}

TEST_F(Updater, AMissingPackageInstallsNothing) {
  publish("1.0.1", package_, sign(package_, trusted_, SignatureForm::Prehashed));
  auto app = build(options());
  ASSERT_TRUE(app);
  // The offer is taken while the package is still served, so only the download meets the 404.
  const auto rid = offered_rid(*app);
  server_.serve(kPackagePath, "gone", 404);
  const auto before = upd_test::state_of(target_);
  const auto names_before = upd_test::names_in(dir_.path());

  const auto answer = call(*app, "plugin:updater|download_and_install", {{"rid", rid}});
  ASSERT_FALSE(answer.ok);
  EXPECT_NE(text_of(answer).find("answered HTTP 404"), std::string::npos) << text_of(answer);
  EXPECT_EQ(upd_test::state_of(target_), before);
  // A failed download leaves neither a changed target nor a staged file.
  EXPECT_EQ(upd_test::names_in(dir_.path()), names_before);
}

TEST_F(Updater, SettingsComeFromTheConfigurationByDefault) {
  publish("1.0.1", package_, sign(package_, trusted_, SignatureForm::Prehashed));
  platform::Context context;
  context.config.version = "1.0.0";
  context.config.plugins["updater"] = {{"endpoints", {server_.url(kEndpointPath)}},
                                       {"pubkey", upd_test::base64(trusted_.public_text)}};
  // No settings and no current version in the options, so both come from the configuration's
  // updater entry and version.
  platform::UpdaterOptions from_configuration;
  from_configuration.install_path = target_;
  auto app = build(from_configuration, context);
  ASSERT_TRUE(app);
  const auto answer = call(*app, "plugin:updater|check");
  ASSERT_TRUE(answer.ok) << text_of(answer);
  EXPECT_EQ(answer.value["currentVersion"], "1.0.0");
  EXPECT_EQ(server_.requests(), std::vector<std::string>{kFeedPath});
}

TEST_F(Updater, MissingOrMalformedSettingsStopTheBuild) {
  const Json good_key = upd_test::base64(trusted_.public_text);
  struct Case {
    const char* name;
    std::optional<Json> entry;
    const char* version;
    const char* expected;
  };
  // Each required setting is covered: the plugin entry, a non-empty list of http or https
  // endpoints with plain http refused for hosts named otherwise than by this machine's address, a
  // pubkey that parses, and a three-part version.
  const Case cases[] = {
      {"no entry", std::nullopt, "1.0.0", "no \"updater\" plugin entry"},
      {"no endpoints", Json{{"pubkey", good_key}}, "1.0.0", "\"endpoints\""},
      {"empty endpoints", Json{{"endpoints", Json::array()}, {"pubkey", good_key}}, "1.0.0", "\"endpoints\""},
      {"endpoint not http", Json{{"endpoints", {"file:///tmp/feed.json"}}, {"pubkey", good_key}}, "1.0.0",
       "file:///tmp/feed.json"},
      {"endpoint in plain http to another machine",
       Json{{"endpoints", {"http://u.example/f.json"}}, {"pubkey", good_key}}, "1.0.0", "http://u.example/f.json"},
      // Names that look like this machine's addresses are resolved like any
      // other name, wherever DNS or /etc/hosts points them.
      {"endpoint in plain http to a name that is no address",
       Json{{"endpoints", {"http://127.999.0.1:8788/f.json"}}, {"pubkey", good_key}}, "1.0.0",
       "http://127.999.0.1:8788/f.json"},
      {"endpoint in plain http to a name under another domain",
       Json{{"endpoints", {"http://127.0.0.1.example.com/f.json"}}, {"pubkey", good_key}}, "1.0.0",
       "http://127.0.0.1.example.com/f.json"},
      {"no key", Json{{"endpoints", {"https://u.example/f.json"}}}, "1.0.0", "\"pubkey\""},
      {"bad key", Json{{"endpoints", {"https://u.example/f.json"}}, {"pubkey", "bm90IGEga2V5"}}, "1.0.0",
       "public key"},
      {"bad version", Json{{"endpoints", {"https://u.example/f.json"}}, {"pubkey", good_key}}, "1.0", "1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Context context;
    context.config.version = c.version;
    if (c.entry) context.config.plugins["updater"] = *c.entry;
    // Empty options, so every setting must come from the context.
    auto app = try_build(platform::UpdaterOptions{}, context);
    ASSERT_FALSE(app.ok());
    // Every build error starts with the component's prefix and names what was wrong.
    EXPECT_NE(app.error().text.find("updater: "), std::string::npos) << app.error().text;
    EXPECT_NE(app.error().text.find(c.expected), std::string::npos) << app.error().text;
  }
}

TEST_F(Updater, CommandArgumentsAreChecked) {
  auto app = build(options());
  ASSERT_TRUE(app);
  struct Case {
    Json args;
    const char* expected;
  };
  // A missing, string or negative rid is refused as malformed; 999 is well-formed but names no
  // offer.
  const Case cases[] = {
      {Json::object(), "`rid`"},
      {{{"rid", "1"}}, "`rid`"},
      {{{"rid", -1}}, "`rid`"},
      {{{"rid", 999}}, "no update with rid 999"},
  };
  for (const auto& c : cases) {
    const auto answer = call(*app, "plugin:updater|download_and_install", c.args);
    ASSERT_FALSE(answer.ok) << c.args.dump();
    EXPECT_NE(text_of(answer).find(c.expected), std::string::npos) << text_of(answer);
  }
  // The updater's separate download and install steps are not offered.
  for (const char* command : {"plugin:updater|download", "plugin:updater|install"}) {
    const auto answer = call(*app, command, {{"rid", 1}});
    EXPECT_FALSE(answer.ok);
    // Unknown commands get the generic not-found text.
    EXPECT_EQ(text_of(answer), std::string("Command ") + command + " not found");
  }
}

}  // namespace
