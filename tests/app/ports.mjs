// Ports on this machine: one free to listen on, and whether one is taken.
// Plain JavaScript, so that the benchmarks run by Node share it with the
// tests.

import { connect, createServer } from 'node:net'

// A port nothing listens on now; another process may take it before it is used.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))))
    })
  })
}

// Whether something answers on `port` of 127.0.0.1.
export function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1')
    socket.once('connect', () => {
      socket.destroy()
      resolve(true)
    })
    socket.once('error', () => resolve(false))
  })
}
