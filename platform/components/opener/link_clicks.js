// Clicks on outgoing links open in the user's browser or mail program
// instead of in the shell's web view: a primary-button click with neither
// Meta nor Alt held, on a link whose target is "_blank" or with Control or
// Shift held, whose URL is http, https, mailto or tel, and which the page
// did not handle itself. The opening goes through the opener's open_url
// command, so the opener's scope applies to it as to any other.
;(function () {
  'use strict'

  const send = window.fetch.bind(window)
  const COMMAND = 'plugin:opener|open_url'
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:']

  function openUrl(url) {
    send('/__platform/invoke/' + encodeURIComponent(COMMAND), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ url }),
    })
      .then(async (response) => {
        if (response.status !== 200) console.warn('opener:', url, await response.text())
      })
      .catch((err) => console.warn('opener:', url, err instanceof Error ? err.message : String(err)))
  }

  // The link the click happened in: the nearest <a> or <area> with an href
  // on the event's path (which also reaches into open shadow trees).
  function linkOf(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : []
    for (const node of path) {
      if (node instanceof Element && (node.localName === 'a' || node.localName === 'area') && node.hasAttribute('href')) {
        return node
      }
    }
    return null
  }

  function urlOf(link) {
    // SVG links keep their href in an animated value; only HTML links reach here.
    if (typeof link.href !== 'string') return null
    try {
      return new URL(link.href)
    } catch {
      return null
    }
  }

  // Listening on the window as the click bubbles up: the page's own
  // handlers have run by then and could have taken the click.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return
    const link = linkOf(event)
    if (!link) return
    const target = (link.getAttribute('target') || '').toLowerCase()
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return
    const url = urlOf(link)
    if (!url || !SCHEMES.includes(url.protocol)) return
    event.preventDefault()
    openUrl(url.href)
  })
})()
