/*
 * Serves a small page from memory and drives the bridge from inside it. PageAssets answers each
 * asset key from a map of path to text, and test_page fills that map with the main page, its style
 * and script, and a notification page. The main script sends a fixed sequence of calls, first as
 * fetches to /__platform/invoke/ with hand-made bodies and headers, then as script messages whose
 * byte bodies use the zero-run form, and sends each result back through the command "report". It
 * installs its own dispatch and reports "listening" only after every call, so a test that waits
 * for that report can then raise events.
 */
#pragma once
// A tiny packaged page that drives the bridge from inside a web view and
// reports what it saw through the command "report".

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets.hpp"

namespace zf_test {

// Keys are full paths with a leading slash, the same form asset_key produces, so a path that is
// not in the map is a missing file.
class PageAssets final : public platform::Assets {
 public:
  explicit PageAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}

  // Each lookup copies the stored text into a fresh byte vector; an unknown key gives nullopt,
  // which the page's fetch of /nothing.js depends on.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<std::string> script_hashes() const override { return {}; }

 private:
  // Path to file text, fixed at construction and only read after that.
  std::map<std::string, std::string> files_;
};

// Loads /style.css and /main.js by absolute path, so both must be keys in the map test_page
// builds.
inline constexpr const char* kIndexHtml = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="/style.css"></head>
<body><div id="card">Zolva test page</div><script type="module" src="/main.js"></script></body></html>
)HTML";

// The html and body are transparent and margin-free, so only the card is painted.
inline constexpr const char* kStyleCss = R"CSS(html, body { margin: 0; background: transparent; }
#card { margin: 24px; height: 200px; border-radius: 16px; background: #2a7; color: white;
        font: 20px sans-serif; display: flex; align-items: center; justify-content: center; }
)CSS";

// Calls go straight to the protocol, so that malformed ones can be made too.
inline constexpr const char* kMainJs = R"JS(
const bridge = window.__PLATFORM_BRIDGE__;

async function call(command, body, headers = {}, method = 'POST') {
  const init = { method, headers };
  if (body !== undefined) init.body = body;
  const response = await fetch('/__platform/invoke/' + encodeURIComponent(command), init);
  const text = await response.text();
  let value = text;
  try { value = JSON.parse(text); } catch (e) {}
  return { status: response.status, value };
}

const json = { 'content-type': 'application/json' };
const raw = { 'content-type': 'application/octet-stream' };

function report(name, value) {
  return call('report', JSON.stringify({ name, value }), json);
}

async function main() {
  await report('bridge', {
    type: typeof bridge,
    version: bridge && bridge.version,
    dispatch: bridge && typeof bridge.dispatch,
    pageScript: window.__zfPageScript || null,
  });
  await report('echo', await call('echo', JSON.stringify({ a: 1, text: 'zolva ★' }), json));
  await report('refuse', await call('refuse', JSON.stringify({}), json));
  // Strings the page can hold but UTF-8 cannot: lone surrogates.
  await report('echo-lone-surrogates',
      await call('echo-text', JSON.stringify({ text: 'a\ud800b\udc00', pair: '\ud83d\ude00' }), json));

  const frame = new Uint8Array(40 * 36 * 4);
  frame[3] = 255;
  frame[frame.length - 1] = 7;
  await report('frame', await call('plugin:demo|frame', frame,
      { ...raw, 'x-w': '40', 'x-h': '036', 'X-Platform-Window': 'forged' }));

  await report('bad-json', await call('echo', '{not json', json));
  await report('not-object', await call('echo', '[1,2]', json));
  await report('bad-type', await call('echo', 'hello', { 'content-type': 'text/plain' }));
  await report('too-large', await call('echo', new Uint8Array(1048577), raw));
  await report('get', await call('echo', undefined, {}, 'GET'));
  await report('missing', await fetch('/nothing.js').then((r) => r.status));

  await report('async', await call('later', JSON.stringify({}), json));

  // Byte bodies as script messages.
  const byteCall = async (message) => {
    try {
      return await window.webkit.messageHandlers.platformInvoke.postMessage(message);
    } catch (e) {
      return 'rejected: ' + String(e);
    }
  };
  // Each run of zero bytes goes as U+0000 and the run's length.
  let text = '';
  for (let i = 0; i < frame.length; ) {
    let run = 0;
    while (run < 255 && i + run < frame.length && frame[i + run] === 0) run++;
    text += run ? '\u0000' + String.fromCharCode(run) : String.fromCharCode(frame[i]);
    i += run || 1;
  }
  await report('byte-frame', await byteCall({ command: 'plugin:demo|frame', body: text,
      headers: [['x-w', '40'], ['x-h', '036'], ['x-platform-window', 'forged']] }));
  await report('byte-refuse', await byteCall({ command: 'refuse', headers: [], body: '' }));
  await report('byte-later', await byteCall({ command: 'later', body: '' }));
  await report('byte-malformed', [
    await byteCall('just text'),
    await byteCall({ command: 5, body: '' }),
    await byteCall({ command: '', body: '' }),
    await byteCall({ command: 'echo', headers: [['x', 1]], body: '' }),
    await byteCall({ command: 'echo', headers: 'x', body: '' }),
    await byteCall({ command: 'echo', body: 5 }),
    await byteCall({ command: 'echo', body: 'a\u0100' }),
    await byteCall({ command: 'echo', body: 'a\u0000' }),
    await byteCall({ command: 'echo', body: 'a'.repeat(1048577) }),
  ]);

  bridge.dispatch = (event, payload) => {
    report('event', { event, payload, type: typeof payload });
  };
  await report('listening', true);
}

main().catch((e) => report('failed', String(e)));
)JS";

// Loads only /notify.js, which reports the permission, raises one notification and reports each of
// its events by name; it calls fetch directly instead of the main script's call helper.
inline constexpr const char* kNotifyHtml = R"HTML(<!doctype html>
<html><body><script type="module" src="/notify.js"></script></body></html>
)HTML";

// Raises one desktop notification and reports what becomes of it.
inline constexpr const char* kNotifyJs = R"JS(
function report(name, value) {
  return fetch('/__platform/invoke/report', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ name, value }),
  });
}

async function main() {
  await report('permission', Notification.permission);
  const note = new Notification('Zolva', { body: 'Three new finds' });
  note.onshow = () => report('shown', true);
  note.onclick = () => report('clicked', true);
  note.onclose = () => report('closed', true);
  note.onerror = () => report('error', true);
  await report('raised', true);
}

main().catch((e) => report('failed', String(e)));
)JS";

// Every asset the pages load is one of these five keys, and /nothing.js is left out so that the
// page's fetch of it finds nothing. In main.js the frame is 40 × 36 × 4 = 5760 bytes, the size
// TrayPixmap checks, and the too-large bodies are 1048577 bytes, one over the body limit.
inline PageAssets test_page() {
  return PageAssets({{"/index.html", kIndexHtml},
                     {"/style.css", kStyleCss},
                     {"/main.js", kMainJs},
                     {"/notify.html", kNotifyHtml},
                     {"/notify.js", kNotifyJs}});
}

}  // namespace zf_test
