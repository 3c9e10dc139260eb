// Where the page's services live. The build passes them in as VITE_* variables
// (from the CMake settings); a build without them talks to production.

const DEFAULT_SITE_ORIGIN = 'https://zolva.example'
const DEFAULT_AUTH_SERVICE_URL = 'https://fenik.authhost.example'
const DEFAULT_AUTH_PUBLIC_KEY = 'public-anon-key-placeholder'

function readSetting(value: unknown, fallback: string): string {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback
}

function withoutTrailingSlashes(url: string): string {
  return url.replace(/\/+$/, '')
}

// The maker's web site; the API lives under it at /api/fenik/.
export const siteOrigin: string = withoutTrailingSlashes(
  readSetting(import.meta.env.VITE_SITE_ORIGIN, DEFAULT_SITE_ORIGIN),
)

// The hosted auth service's project URL; its client appends /auth/v1 itself.
export const authServiceUrl: string = withoutTrailingSlashes(
  readSetting(import.meta.env.VITE_AUTH_SERVICE_URL, DEFAULT_AUTH_SERVICE_URL),
)

export const authPublicKey: string = readSetting(import.meta.env.VITE_AUTH_PUBLIC_KEY, DEFAULT_AUTH_PUBLIC_KEY)
