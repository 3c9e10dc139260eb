// A desktop of its own for a program under measurement: Xvfb, a session bus,
// the stand-in panel (panel.py), and HOME and the XDG folders in a temporary
// folder. Used by the idle benchmark and the large-state benchmark.

import { spawn, spawnSync } from 'node:child_process'
import { chmodSync, closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

const PANEL = fileURLToPath(new URL('./panel.py', import.meta.url))
const READY_TIMEOUT_MS = 30_000

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Starts a program that reports on a pipe at fd 3 and returns its first line.
async function startReporting(command, args, log) {
  const out = openSync(log, 'a')
  const child = spawn(command, args, { stdio: ['ignore', out, out, 'pipe'] })
  closeSync(out)
  const line = await new Promise((resolve, reject) => {
    let text = ''
    child.stdio[3].on('data', (chunk) => {
      text += chunk
      if (text.includes('\n')) resolve(text.split('\n')[0].trim())
    })
    child.on('exit', () => reject(new Error(`${command} ended at start; see ${log}`)))
  })
  child.removeAllListeners('exit')
  return { child, line }
}

export class Desktop {
  static async start(key, { reducedMotion = false } = {}) {
    const d = new Desktop()
    d.root = mkdtempSync(join(tmpdir(), `zf-bench-${key}-`))
    const home = join(d.root, 'home')
    const runtime = join(d.root, 'runtime')
    mkdirSync(home, { recursive: true })
    mkdirSync(runtime, { recursive: true })
    chmodSync(runtime, 0o700)
    if (reducedMotion) {
      // WebKitGTK answers prefers-reduced-motion from GTK's animation setting.
      mkdirSync(join(home, '.config/gtk-3.0'), { recursive: true })
      writeFileSync(join(home, '.config/gtk-3.0/settings.ini'), '[Settings]\ngtk-enable-animations=false\n')
    }
    const xvfb = await startReporting(
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'],
      join(d.root, 'xvfb.log'),
    )
    d.xvfb = xvfb.child
    d.display = `:${xvfb.line}`
    const bus = await startReporting(
      'dbus-daemon',
      ['--session', '--nofork', '--nopidfile', '--print-address=3'],
      join(d.root, 'dbus.log'),
    )
    d.bus = bus.child
    d.env = { ...process.env }
    delete d.env.WAYLAND_DISPLAY
    delete d.env.XDG_CURRENT_DESKTOP
    delete d.env.WEBKIT_INSPECTOR_SERVER
    Object.assign(d.env, {
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_STATE_HOME: join(home, '.local/state'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      DISPLAY: d.display,
      DBUS_SESSION_BUS_ADDRESS: bus.line,
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
    })
    d.panel = spawn('/usr/bin/python3', [PANEL], {
      env: d.env,
      stdio: ['pipe', 'pipe', 'inherit'],
    })
    d.messages = []
    d.waiters = []
    createInterface({ input: d.panel.stdout }).on('line', (line) => d.hear(JSON.parse(line)))
    await d.waitFor((m) => m.event === 'watcher')
    return d
  }

  hear(message) {
    this.messages.push(message)
    for (const w of [...this.waiters]) {
      if (w.match(message)) {
        this.waiters.splice(this.waiters.indexOf(w), 1)
        w.resolve(message)
      }
    }
  }

  waitFor(match, timeoutMs = READY_TIMEOUT_MS) {
    const seen = this.messages.find(match)
    if (seen) return Promise.resolve(seen)
    return new Promise((resolve, reject) => {
      const waiter = { match, resolve }
      this.waiters.push(waiter)
      setTimeout(() => {
        if (!this.waiters.includes(waiter)) return
        this.waiters.splice(this.waiters.indexOf(waiter), 1)
        reject(new Error('the panel did not hear what it waited for'))
      }, timeoutMs)
    })
  }

  async ask(command) {
    const before = this.messages.length
    this.panel.stdin.write(command + '\n')
    return this.waitFor((m) => m.reply === command && this.messages.indexOf(m) >= before, 10_000)
  }

  desktopPids() {
    return [this.xvfb.pid, this.bus.pid, this.panel.pid]
  }

  // Whether a top-level window of that name is mapped and viewable; GDK
  // keeps unmapped helper windows under the same name.
  windowViewable(name) {
    const tree = spawnSync('xwininfo', ['-display', this.display, '-root', '-tree'], { encoding: 'utf8' }).stdout ?? ''
    const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)"/gm)].filter((m) => m[2] === name).map((m) => m[1])
    return ids.some((id) => {
      const info = spawnSync('xwininfo', ['-display', this.display, '-id', id], { encoding: 'utf8' }).stdout ?? ''
      return /Map State: IsViewable/.test(info)
    })
  }

  async stop() {
    this.panel.stdin.end()
    for (const child of [this.panel, this.bus, this.xvfb]) child.kill('SIGTERM')
    await sleep(200)
    rmSync(this.root, { recursive: true, force: true })
  }
}

