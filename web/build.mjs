// Builds the page into web/dist/: the bundled script, the board's style and
// pieces, and the engine from ../build-wasm (make wasm), or from the folder
// named by TARQ_WASM_DIR.
import { build } from 'esbuild'
import { cpSync, existsSync, mkdirSync, rmSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const dist = join(here, 'dist')
const wasmDir = process.env.TARQ_WASM_DIR || join(here, '..', 'build-wasm')
const engineFiles = ['tarq.js', 'tarq.wasm', 'tarq.worker.js']

for (const f of engineFiles) {
  if (!existsSync(join(wasmDir, f))) {
    console.error(`error: ${join(wasmDir, f)} is missing: run make wasm first`)
    process.exit(1)
  }
}

rmSync(dist, { recursive: true, force: true })
mkdirSync(join(dist, 'engine'), { recursive: true })
await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'esm',
  minify: true,
  sourcemap: true,
  target: 'es2020',
  outfile: join(dist, 'app.js'),
  logLevel: 'warning',
})
const board = join(here, 'node_modules', 'cm-chessboard', 'assets')
cpSync(join(board, 'chessboard.css'), join(dist, 'assets', 'chessboard.css'))
cpSync(join(board, 'pieces', 'standard.svg'), join(dist, 'assets', 'pieces', 'standard.svg'))
const dialog = join('extensions', 'promotion-dialog', 'promotion-dialog.css')
cpSync(join(board, dialog), join(dist, 'assets', dialog))
for (const f of ['index.html', 'style.css']) cpSync(join(here, f), join(dist, f))
for (const f of engineFiles) cpSync(join(wasmDir, f), join(dist, 'engine', f))
console.log(`built ${dist}`)
