// Every process the application tests start: each one dies with the test
// process that started it (its parent-death signal, so a test file that
// crashes leaves nothing behind), and is killed by PID, with everything it
// started, when the test is done with it, whatever happened.

import { spawn, type ChildProcess, type StdioOptions } from 'node:child_process'
import { closeSync, openSync, readdirSync, readFileSync } from 'node:fs'

export interface Started {
  child: ChildProcess
  pid: number
  // Resolves when the process has ended, with its code or signal.
  ended: Promise<{ code: number | null; signal: NodeJS.Signals | null }>
}

export interface StartOptions {
  env: NodeJS.ProcessEnv
  // Standard output and error go to this file (appended).
  output: string
  // Extra descriptors from 3 on, for programs that report through them.
  extraPipes?: number
  stdin?: 'pipe' | 'ignore'
  stdout?: 'pipe' | 'file'
}

// Starts `command` so that the kernel kills it when this process ends (by
// `setpriv --pdeathsig`, which then runs the command in its place, same PID).
export function startProcess(command: string, args: readonly string[], options: StartOptions): Started {
  const out = openSync(options.output, 'a')
  const stdio: StdioOptions = [
    options.stdin ?? 'ignore',
    options.stdout === 'pipe' ? 'pipe' : out,
    out,
    ...Array.from({ length: options.extraPipes ?? 0 }, () => 'pipe' as const),
  ]
  const child = spawn('setpriv', ['--pdeathsig', 'KILL', '--', command, ...args], { env: options.env, stdio })
  closeSync(out)
  if (child.pid === undefined) throw new Error(`cannot start ${command}`)
  const pid = child.pid
  const ended = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }))
  })
  return { child, pid, ended }
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

// The PIDs of every descendant of `pid` (children first), read from /proc.
export function descendants(pid: number): number[] {
  const found: number[] = []
  const visit = (parent: number): void => {
    let tasks: string[]
    try {
      tasks = readdirSync(`/proc/${parent}/task`)
    } catch {
      return
    }
    for (const task of tasks) {
      let children = ''
      try {
        children = readFileSync(`/proc/${parent}/task/${task}/children`, 'utf8')
      } catch {
        continue
      }
      for (const child of children.split(' ').filter(Boolean).map(Number)) {
        found.push(child)
        visit(child)
      }
    }
  }
  visit(pid)
  return found
}

// Kills each PID and waits until none of them runs (a zombie that its parent
// has not reaped yet counts as gone). Processes this test process started are
// reaped by Node.
export async function killPids(pids: readonly number[], signal: NodeJS.Signals = 'SIGKILL'): Promise<void> {
  for (const pid of pids) {
    try {
      process.kill(pid, signal)
    } catch {
      // Already gone.
    }
  }
  const deadline = Date.now() + 10_000
  const running = (): number[] => pids.filter((pid) => alive(pid) && !isZombie(pid))
  while (running().length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20))
  const left = running()
  if (left.length > 0) throw new Error(`processes ${left.join(', ')} did not end after ${signal}`)
}

function isZombie(pid: number): boolean {
  try {
    return /^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'))
  } catch {
    return false
  }
}

// Kills a started process and everything it started. One that has already
// ended (and been reaped) is left alone: its PID may be another's by now.
export async function stopProcess(started: Started): Promise<void> {
  if (started.child.exitCode !== null || started.child.signalCode !== null) return
  await killPids([started.pid, ...descendants(started.pid)])
  await started.ended
}
