// Which executable the application tests drive, and what its build was
// configured with: FENIK_APP names the executable, and the CMake cache of its
// build folder (where CMake puts it) says where it expects the stand-in.

import { accessSync, constants, readFileSync, realpathSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'

export const APP_VARIABLE = 'FENIK_APP'
// A production-preset build of the same sources, for the check that it
// carries no automation (`make test` builds one and sets it).
export const PRODUCTION_APP_VARIABLE = 'FENIK_PRODUCTION_APP'

// Under make and in CI every application test runs: a missing executable
// fails them. Elsewhere a developer may leave them out.
export function appTestsRequired(): boolean {
  return Boolean(process.env.MAKELEVEL || process.env.CI === 'true')
}

export interface AppBuild {
  executable: string
  // The stand-in's origin that the build talks to, e.g. http://127.0.0.1:8787.
  siteOrigin: string
  automation: boolean
}

function cacheValue(cache: string, name: string): string | undefined {
  return new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm').exec(cache)?.[1]
}

// Throws, saying what is wrong, when the executable cannot be run.
export function appBuild(value = process.env[APP_VARIABLE], variable = APP_VARIABLE): AppBuild {
  if (!value) throw new Error(`${variable} is not set: it names the built executable (e.g. build/zolva-fenik)`)
  const executable = resolve(value)
  try {
    accessSync(executable, constants.X_OK)
  } catch {
    throw new Error(`${variable}=${value}: no executable there; build it first`)
  }
  const cacheFile = join(dirname(executable), 'CMakeCache.txt')
  let cache: string
  try {
    cache = readFileSync(cacheFile, 'utf8')
  } catch {
    throw new Error(`${variable}=${value}: no CMakeCache.txt beside it, so its build settings are unknown`)
  }
  const siteOrigin = cacheValue(cache, 'ZF_SITE_ORIGIN') ?? ''
  const automation = /^(ON|TRUE|YES|Y|1)$/i.test(cacheValue(cache, 'ZF_AUTOMATION') ?? '')
  if (cacheValue(cache, 'ZF_BACKEND') !== 'gtk') {
    throw new Error(`${variable}=${value}: not built on the GTK backend, so there is no page to drive`)
  }
  return { executable: realpathSync(executable), siteOrigin, automation }
}

// The port of a loopback http origin, which the stand-in must listen on.
export function standInPort(build: AppBuild): number {
  const url = new URL(build.siteOrigin)
  if (url.protocol !== 'http:' || url.hostname !== '127.0.0.1') {
    throw new Error(`the build talks to ${build.siteOrigin}, not to a local stand-in: configure it with ZF_PRESET=local`)
  }
  return Number(url.port || 80)
}
