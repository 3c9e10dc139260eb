// The W3C WebDriver session WebKitWebDriver opens on the application. Plain
// JavaScript, so that the benchmarks run by Node share it with the tests.

import WebDriver from 'webdriver'

// Asks the driver on `port` for a session on `executable` started with
// `args`. The driver runs the "browser" it is given: here a shell that runs
// the application (which dies with the shell, as the shell dies with the
// driver) and writes its exit status to `exitFile`.
export function requestSession(port, executable, args, exitFile) {
  // Written whole by a rename, so that a reader never sees the file empty.
  const script = 'f=$0; /usr/bin/setpriv --pdeathsig KILL -- "$@"; echo $? > "$f.part"; mv "$f.part" "$f"'
  return WebDriver.newSession({
    hostname: '127.0.0.1',
    port,
    path: '/',
    logLevel: 'silent',
    connectionRetryCount: 0,
    connectionRetryTimeout: 120_000,
    capabilities: {
      'webkitgtk:browserOptions': {
        binary: '/usr/bin/setpriv',
        args: ['--pdeathsig', 'KILL', '--', '/bin/sh', '-c', script, exitFile, executable, ...args],
      },
    },
  })
}
