// Matching a request's method and path segments against a table of routes.
// A pattern segment that starts with ":" takes any one segment as a parameter.

import { HttpError } from './http.mjs'

function match(pattern, segments) {
  if (pattern.length !== segments.length) return null
  const params = {}
  for (let i = 0; i < pattern.length; i++) {
    if (pattern[i].startsWith(':')) params[pattern[i].slice(1)] = segments[i]
    else if (pattern[i] !== segments[i]) return null
  }
  return params
}

// The route for this request, or a 404 / 405 when the path or method is wrong.
export function findRoute(table, method, segments) {
  const onPath = table.filter((route) => match(route.path, segments) !== null)
  if (onPath.length === 0) throw new HttpError(404, { error: 'Not found' })
  const route = onPath.find((r) => r.method === method)
  if (!route) {
    const allow = onPath.map((r) => r.method).join(', ')
    throw new HttpError(405, { error: `Method not allowed; use ${allow}` }, { Allow: allow })
  }
  return { handler: route.handler, params: match(route.path, segments) }
}
