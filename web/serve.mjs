// A static server for web/dist on this machine only (127.0.0.1), with the
// two headers that make the page cross-origin isolated: the engine's
// threads need SharedArrayBuffer, which browsers grant only then.
//   node web/serve.mjs [PORT]        (default 8080; 0 picks a free one)
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { dirname, extname, join, normalize, sep } from 'node:path'
import { fileURLToPath } from 'node:url'

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.wasm': 'application/wasm',
  '.map': 'application/json',
}

// isolate false leaves the two headers out (the test's page without them).
export function serve(root, port = 8080, isolate = true) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname)
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path))
    const headers = { 'Cache-Control': 'no-cache' }
    if (isolate) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin'
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp'
    }
    if (file !== root && !file.startsWith(root + sep)) {
      res.writeHead(403, headers).end()
      return
    }
    try {
      const body = await readFile(file)
      res.writeHead(200, { ...headers, 'Content-Type': types[extname(file)] || 'application/octet-stream' })
      res.end(body)
    } catch {
      res.writeHead(404, headers).end('not found')
    }
  })
  return new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, '127.0.0.1', () => resolve(server))
  })
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = join(dirname(fileURLToPath(import.meta.url)), 'dist')
  const server = await serve(root, process.argv[2] === undefined ? 8080 : +process.argv[2])
  console.log(`serving ${root} at http://127.0.0.1:${server.address().port}/`)
}
