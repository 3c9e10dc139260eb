// The standard `Notification` object for pages in the shell, backed by the
// notification component's commands. This file is one function expression:
// the native side calls it with its settings, { permission }, the state the
// page starts with ("granted", "denied" or "default").
(function (settings) {
  'use strict'

  const send = window.fetch.bind(window)
  const INVOKE_PATH = '/__platform/invoke/'
  const STATES = ['granted', 'denied', 'default']

  // The bridge's command call, as platform/js/core.ts makes it; a page
  // script cannot import modules.
  async function invoke(command, args) {
    let response
    let text
    try {
      response = await send(INVOKE_PATH + encodeURIComponent(command), {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(args),
      })
      text = await response.text()
    } catch (err) {
      throw `${command}: the call did not reach the shell: ${err instanceof Error ? err.message : String(err)}`
    }
    if (response.status !== 200 && response.status !== 400) {
      throw `${command}: the shell answered with status ${response.status}`
    }
    let value
    try {
      value = JSON.parse(text)
    } catch {
      throw `${command}: the shell's answer is not JSON (status ${response.status})`
    }
    if (response.status === 400) throw value
    return value
  }

  let permission = settings && STATES.includes(settings.permission) ? settings.permission : 'default'
  // Each notification goes to the shell once the one before it was answered,
  // so that they reach the desktop in the order the page showed them.
  let sending = Promise.resolve()

  const EVENTS = ['click', 'show', 'error', 'close']

  class Notification extends EventTarget {
    #title
    #body
    #tag
    #icon
    #data
    #silent
    #closed = false

    constructor(title, options) {
      super()
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.")
      }
      const opts = options == null ? {} : options
      this.#title = String(title)
      this.#body = opts.body === undefined ? '' : String(opts.body)
      this.#tag = opts.tag === undefined ? '' : String(opts.tag)
      this.#icon = opts.icon === undefined ? '' : String(opts.icon)
      this.#data = opts.data === undefined ? null : opts.data
      this.#silent = opts.silent === undefined ? null : Boolean(opts.silent)
      // The on<event> properties answer before listeners added later, as
      // they do on the browser's own object.
      for (const type of EVENTS) {
        this['on' + type] = null
        this.addEventListener(type, (event) => {
          const handler = this['on' + type]
          if (typeof handler === 'function') handler.call(this, event)
        })
      }
      this.#show(opts.body !== undefined)
    }

    get title() {
      return this.#title
    }
    get body() {
      return this.#body
    }
    get tag() {
      return this.#tag
    }
    get icon() {
      return this.#icon
    }
    get data() {
      return this.#data
    }
    get silent() {
      return this.#silent
    }

    // The desktop keeps a shown notification until the user dismisses it;
    // closing only ends this object's part.
    close() {
      if (this.#closed) return
      this.#closed = true
      this.dispatchEvent(new Event('close'))
    }

    static get permission() {
      return permission
    }

    static get maxActions() {
      return 0
    }

    // Resolves with the new state; a failure to ask goes to the caller.
    static requestPermission(callback) {
      return invoke('plugin:notification|request_permission', {}).then((state) => {
        if (STATES.includes(state)) permission = state
        if (typeof callback === 'function') callback(permission)
        return permission
      })
    }

    // Events fire after the constructor has returned, so that handlers set
    // right after `new` see them: "show" once the desktop has taken the
    // notification, "error" (an ErrorEvent whose message says why) when it
    // was not shown.
    #show(withBody) {
      const refused = (reason) => this.dispatchEvent(new ErrorEvent('error', { message: reason }))
      if (permission !== 'granted') {
        const reason = `notification: "${this.#title}" was not shown: permission is "${permission}"`
        setTimeout(() => refused(reason))
        return
      }
      const message = { title: this.#title }
      if (withBody) message.body = this.#body
      const sent = sending.then(() => invoke('plugin:notification|notify', { options: message }))
      sending = sent.catch(() => undefined)
      sent.then(
        () => this.dispatchEvent(new Event('show')),
        // The shell's failures are texts that say what went wrong.
        (err) => refused(String(err)),
      )
    }
  }

  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false,
  })
})
