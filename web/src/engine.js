// The engine in its Web Worker: UCI text in, one message per output line
// back. This wrapper keeps track of whether a search is running, so that a
// new "go" waits for the "bestmove" of the one before it.
export class Engine {
  constructor(url, onLine) {
    this.worker = new Worker(url)
    this.onLine = onLine
    this.searching = false
    this.current = null // what the running (or last) search was started for
    this.afterBestmove = []
    this.waiters = []
    this.worker.onmessage = (e) => this.receive(e.data)
    this.worker.onerror = (e) => this.onLine({ exit: 1, error: e.message || 'the engine could not be loaded' })
  }

  send(command) {
    this.worker.postMessage(command)
  }

  receive(data) {
    if (typeof data !== 'string') {
      this.searching = false
      this.onLine(data, this.current)
      return
    }
    this.waiters = this.waiters.filter((w) => !(data.startsWith(w.prefix) && (w.resolve(data), true)))
    if (data.startsWith('bestmove')) {
      this.searching = false
      this.onLine(data, this.current)
      const next = this.afterBestmove.shift()
      if (next) next()
      return
    }
    this.onLine(data, this.current)
  }

  // Resolves with the next line that starts with prefix.
  expect(prefix) {
    return new Promise((resolve) => this.waiters.push({ prefix, resolve }))
  }

  async handshake() {
    const ok = this.expect('uciok')
    this.send('uci')
    await ok
    const ready = this.expect('readyok')
    this.send('isready')
    await ready
  }

  // Runs commands (ending with a "go") once no search is running, stopping
  // the current one first; context comes back with every line of the search.
  search(commands, context) {
    const start = () => {
      this.current = context
      for (const c of commands) this.send(c)
      this.searching = true
    }
    if (this.searching) {
      this.afterBestmove = [start]
      this.send('stop')
    } else {
      start()
    }
  }

  stop() {
    this.afterBestmove = []
    if (this.searching) this.send('stop')
  }
}
