// An update as a user's machine meets it: the real application, a copy of the
// built executable, finds a newer version on a local update server at its
// first check 45 s after start, installs the package (signed with the local
// builds' test key, tests/app/update-key), announces it and restarts into it.
// The new "version" is a small script that writes down how it was started.

import { execFileSync } from 'node:child_process'
import { copyFileSync, mkdtempSync, readFileSync, realpathSync, statSync, writeFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startAppTestEnv, type AppTestEnv, type RealApp } from './real-app'
import { sleep, waitFor } from './wait'

const REPO = fileURLToPath(new URL('../..', import.meta.url))
const SECRET_KEY = join(REPO, 'tests/app/update-key/local-demo.key')
const PUBLIC_KEY = join(REPO, 'config/update-keys/local-demo.pub')
const FEED_PATH = '/zolva-fenik-releases/linux-x86_64.json'
const FIRST_CHECK_MS = 45_000
const RESTART_DELAY_MS = 3_000

interface Request {
  path: string
  at: number
}

interface UpdateServer {
  requests: Request[]
  close: () => Promise<void>
}

function buildSetting(executable: string, name: string): string {
  const cache = readFileSync(join(dirname(executable), 'CMakeCache.txt'), 'utf8')
  const value = new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm').exec(cache)?.[1]
  if (!value) throw new Error(`the build of ${executable} has no ${name}`)
  return value
}

function listen(server: Server, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject)
      resolve()
    })
  })
}

// Serves `files` by path on the port the build fetches updates from, and
// notes every request. Another run may hold the port for a while.
async function serveUpdates(port: number, files: Map<string, Buffer>): Promise<UpdateServer> {
  const requests: Request[] = []
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://localhost').pathname
    requests.push({ path, at: Date.now() })
    const body = files.get(path)
    if (!body) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { 'content-length': body.length }).end(body)
  })
  const deadline = Date.now() + 5 * 60_000
  for (;;) {
    try {
      await listen(server, port)
      break
    } catch (err) {
      if ((err as NodeJS.ErrnoException).code !== 'EADDRINUSE' || Date.now() > deadline) throw err
      await sleep(1000)
    }
  }
  return {
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  }
}

let env: AppTestEnv
let updates: UpdateServer | undefined

beforeAll(async () => {
  env = await startAppTestEnv({ notifications: true })
})

afterAll(async () => {
  try {
    await updates?.close()
  } finally {
    await env?.close()
  }
})

describe('the update check', () => {
  it('finds an update at 45 s, installs it, announces it and restarts into it', async () => {
    const trusted = buildSetting(env.build.executable, 'ZF_UPDATE_PUBKEY')
    if (trusted !== readFileSync(PUBLIC_KEY).toString('base64')) {
      throw new Error(`${env.build.executable} does not trust ${PUBLIC_KEY}: reconfigure its build with ZF_PRESET=local`)
    }
    const updateHost = buildSetting(env.build.executable, 'ZF_UPDATE_HOST')
    const port = Number(/^127\.0\.0\.1:(\d+)$/.exec(updateHost)?.[1])
    if (!port) throw new Error(`the build fetches updates from ${updateHost}, not from this machine`)

    // The updater replaces the executable it runs from: a copy of the build's.
    const folder = realpathSync(mkdtempSync(join(env.desktop.root, 'installed-')))
    const executable = join(folder, 'zolva-fenik')
    copyFileSync(env.build.executable, executable)
    const marker = join(folder, 'restarted')
    const packageFile = join(folder, 'package')
    const script = `#!/bin/sh\nprintf '%s\\n' "$0" "$@" > '${marker}'\n`
    writeFileSync(packageFile, script)
    execFileSync('minisign', ['-S', '-s', SECRET_KEY, '-m', packageFile, '-x', `${packageFile}.minisig`])

    const current = JSON.parse(readFileSync(join(REPO, 'package.json'), 'utf8')).version as string
    const [major = 0, minor = 0, patch = 0] = current.split('.').map(Number)
    const next = `${major}.${minor}.${patch + 1}`
    const packagePath = `/zolva-fenik-${next}-linux-x86_64`
    const feed = {
      version: next,
      notes: 'A test release.',
      platforms: {
        'linux-x86_64': {
          url: `http://${updateHost}${packagePath}`,
          signature: readFileSync(`${packageFile}.minisig`).toString('base64'),
        },
      },
    }
    updates = await serveUpdates(
      port,
      new Map([
        [FEED_PATH, Buffer.from(JSON.stringify(feed))],
        [packagePath, Buffer.from(script)],
      ]),
    )

    const from = env.tray.events.length
    const beforeStart = Date.now()
    const app: RealApp = await env.startApp({ executable })
    expect(await app.invoke('plugin:app|version')).toEqual({ ok: true, value: current })

    const checked = await app.waitUntil(
      () => updates!.requests.find((r) => r.path === FEED_PATH),
      'the update check',
      FIRST_CHECK_MS + 30_000,
    )
    // The page's timer starts after the process does: never before its time.
    // How late it may come is the wait's bound above, which a loaded machine
    // may stretch, not a figure to assert.
    expect(checked.at - beforeStart).toBeGreaterThanOrEqual(FIRST_CHECK_MS - 500)

    const notice = await env.tray
      .waitForEvent((e) => e.event === 'notify', { from, timeoutMs: 30_000 })
      .catch((err: unknown) => {
        throw new Error(`${String(err)}; the application ${app.describeEnd()}\n--- fenik.log\n${app.log()}`)
      })
    const announced = Date.now()
    expect({ summary: notice.summary, body: notice.body }).toEqual({
      summary: `Zolva Fenik updated to ${next}`,
      body: 'Restarting to finish the update.',
    })
    expect(updates.requests.map((r) => r.path)).toEqual([FEED_PATH, packagePath])
    // Installed in place of the copy, executable as the copy was.
    expect(readFileSync(executable, 'utf8')).toBe(script)
    expect(statSync(executable).mode & 0o777).toBe(statSync(env.build.executable).mode & 0o777)

    // The restart runs the new file, with the same arguments, in the
    // application's process: the script, which ends at once.
    await waitFor(() => {
      try {
        return readFileSync(marker, 'utf8')
      } catch {
        return undefined
      }
    }, 'the restart into the new version').catch((err: unknown) => {
      throw new Error(`${String(err)}\n--- fenik.log\n${app.log()}`)
    })
    const restarted = statSync(marker).mtimeMs
    expect(readFileSync(marker, 'utf8')).toBe(`${executable}\n--automation\n`)
    expect(restarted - announced).toBeGreaterThan(RESTART_DELAY_MS - 1_500)
    await app.waitForExit('the new version to end')
    expect(app.exitCode()).toBe(0)
  }, 180_000)
})
