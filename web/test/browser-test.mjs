// The analysis page in a real browser: serves web/dist on 127.0.0.1, drives
// headless Chromium through playwright-core and checks what a user sees.
//   node web/test/browser-test.mjs      (after make wasm and npm run build)
// CHROMIUM names the browser (default /usr/bin/chromium). The screenshot
// goes to web/test-output/analysis.png.
import { chromium } from 'playwright-core'
import { Chess } from 'chess.js'
import { mkdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { serve } from '../serve.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const outDir = join(here, '..', 'test-output')
// Generous: the machine may be busy, and nothing here measures speed.
const TIMEOUT = 60000

// A middlegame with black to move: the PV starts with a black move, so the
// numbering and the score's side both matter.
const FEN = 'r1bqkb1r/pp3ppp/2n1pn2/2pp4/2PP4/P1N1PN2/1P3PPP/R1BQKB1R b KQkq - 0 6'

let failures = 0
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`)
  if (!ok) failures++
}

// The SAN moves of a PV as the page shows it ("6... dxc4 7. Bxc4 b6"),
// replayed from fen: the number of legal moves, or -1 at the first bad one.
function replay(fen, text) {
  const position = new Chess(fen)
  const moves = text.split(' ').filter((t) => t && !/^\d+\.(\.\.)?$/.test(t))
  for (const m of moves) {
    try {
      position.move(m)
    } catch {
      return -1
    }
  }
  return moves.length
}

const server = await serve(join(here, '..', 'dist'), 0)
const url = `http://127.0.0.1:${server.address().port}/`
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // As root Chromium refuses its sandbox; the page is our own.
  args: ['--no-sandbox'],
})
const pageErrors = []
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 760 } })
  page.setDefaultTimeout(TIMEOUT)
  page.on('pageerror', (e) => pageErrors.push(e.message))
  page.on('console', (m) => {
    if (m.type() === 'error') pageErrors.push(m.text())
  })

  await page.goto(url)
  check(await page.evaluate(() => self.crossOriginIsolated), 'the page is cross-origin isolated')
  await page.waitForFunction(() => document.getElementById('status').textContent === 'ready')
  const name = await page.textContent('#engine-name')
  check(/^Tarq /.test(name), `the engine answered uci (id name "${name}")`)
  const log = await page.textContent('#log')
  check(log.includes('uciok') && log.includes('readyok'), 'uciok and readyok in the engine output')

  // A pasted FEN, then analysis with three lines to some depth.
  await page.fill('#fen', FEN)
  await page.click('#set-fen')
  check((await page.textContent('#message')) === '', 'a good FEN is accepted without a message')
  await page.selectOption('#multipv', '3')
  await page.click('#start')
  await page.waitForFunction(() => parseInt(document.getElementById('depth').textContent) >= 10)
  const rows = await page.$$eval('#lines tr', (trs) =>
    trs.map((tr) => ({ score: tr.cells[0].textContent, pv: tr.cells[1].textContent })),
  )
  check(rows.length === 3, `three PV lines shown (${rows.length})`)
  for (const [i, r] of rows.entries()) {
    const n = replay(FEN, r.pv)
    check(n >= 1 && /^6\.\.\. /.test(r.pv), `line ${i + 1} is legal SAN from the position: ${r.score} ${r.pv}`)
    check(/^([+-]?\d+\.\d\d[+-]?|#-?\d+)$/.test(r.score), `line ${i + 1} has a score (${r.score})`)
  }
  const wdl = await page.textContent('#wdl')
  check(/^\d+\.\d% \/ \d+\.\d% \/ \d+\.\d%$/.test(wdl), `win/draw/loss shown (${wdl})`)
  check(/^\d+\/\d+$/.test(await page.textContent('#depth')), 'depth/seldepth shown')

  mkdirSync(outDir, { recursive: true })
  await page.screenshot({ path: join(outDir, 'analysis.png'), fullPage: true })

  // Stop: the engine answers with bestmove and the depth stays put.
  await page.click('#stop')
  await page.waitForFunction(() => document.getElementById('log').textContent.includes('bestmove'))
  const depthAtStop = await page.textContent('#depth')
  await page.waitForTimeout(1500)
  check((await page.textContent('#depth')) === depthAtStop, `the analysis stopped (depth ${depthAtStop})`)
  check((await page.textContent('#status')) === 'ready', 'status ready after stop')

  // The engine's move is played on the board and in the move list.
  await page.click('#play')
  await page.waitForFunction((fen) => document.getElementById('fen').value !== fen, FEN)
  const after = await page.inputValue('#fen')
  const moved = new Chess(FEN)
  const legal = moved.moves({ verbose: true }).some((m) => m.after === after)
  check(legal, `the engine's move was played (${after})`)
  const list = await page.textContent('#moves')
  check(/^6\.\.\. \S+$/.test(list), `the move list shows it (${list})`)

  // The user's own moves, by clicking a piece and its target square; an
  // illegal one is refused.
  await page.click('#new-game')
  // One click at a time, each after the board has drawn the last one.
  const square = (sq) => ({
    click: async () => {
      await page.locator(`#board rect[data-square="${sq}"]`).click()
      await page.waitForTimeout(400)
    },
  })
  await square('e2').click()
  await square('e4').click()
  await square('e7').click()
  await square('e4').click()
  await page.waitForFunction(() => document.getElementById('moves').textContent === '1. e4')
  check((await page.inputValue('#fen')).startsWith('rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b'),
    'a move by clicks is played, an illegal one refused')
  await square('e7').click()
  await square('e5').click()
  await page.waitForFunction(() => document.getElementById('moves').textContent === '1. e4 e5')
  check(true, 'the reply by clicks too')

  // A promotion asks for the piece: a knight, with check.
  await page.fill('#fen', '8/4P1k1/8/8/8/8/8/4K3 w - - 0 1')
  await page.click('#set-fen')
  await square('e7').click()
  await square('e8').click()
  await page.locator('rect.promotion-dialog-button[data-piece="wn"]').click()
  await page.waitForFunction(() => document.getElementById('moves').textContent !== '')
  check((await page.textContent('#moves')) === '1. e8=N+', `the promotion piece is the one picked (${await page.textContent('#moves')})`)
  await page.click('#undo')

  // Bad FENs get a clear message and leave the game alone.
  const movesBefore = await page.textContent('#moves')
  for (const bad of ['rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1', 'not a fen', '8/8/8/8/8/8/8/8 w - - 0 1',
    '4k3/8/8/8/8/8/4R3/4K3 w - - 0 1']) {
    await page.fill('#fen', bad)
    await page.click('#set-fen')
    const text = await page.textContent('#message')
    check(/^Not a valid FEN: /.test(text), `bad FEN "${bad}": "${text}"`)
  }
  check((await page.textContent('#moves')) === movesBefore, 'the game is unchanged by them')
  // A FEN without move counters is accepted.
  await page.fill('#fen', '4k3/8/8/8/8/8/4P3/4K3 w - -')
  await page.click('#set-fen')
  check((await page.textContent('#message')) === '', 'a FEN without move counters is accepted')

  // The engine's bench in a worker of its own: the node count must be the
  // native engine's (TARQ_BENCH_NODES, when given), and the speed is shown.
  const bench = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const w = new Worker('./engine/tarq.js')
        const out = {}
        w.onmessage = (e) => {
          if (typeof e.data !== 'string') return resolve(out)
          const m = /^(Nodes searched|Nodes\/second) *: *(\d+)/.exec(e.data)
          if (m) out[m[1] === 'Nodes searched' ? 'nodes' : 'nps'] = +m[2]
          if (out.nps !== undefined) {
            w.terminate()
            resolve(out)
          }
        }
        w.postMessage('bench')
      }),
  )
  // Two search threads in the browser: a search ends with a legal move.
  const twoThreads = await page.evaluate(
    (fen) =>
      new Promise((resolve) => {
        const w = new Worker('./engine/tarq.js')
        const out = []
        w.onmessage = (e) => {
          out.push(e.data)
          if (typeof e.data !== 'string' || e.data.startsWith('bestmove')) {
            w.terminate()
            resolve(out)
          }
        }
        for (const c of ['setoption name Threads value 2', `position fen ${fen}`, 'go depth 12']) w.postMessage(c)
      }),
    FEN,
  )
  const best = (twoThreads.at(-1) || '').toString().split(' ')[1] || ''
  const bestLegal = new Chess(FEN).moves({ verbose: true }).some((m) => m.lan === best)
  check(twoThreads.some((l) => /^info string .*threads 0 1/.test(l)) && bestLegal,
    `with Threads 2 the search ends with a legal bestmove (${best})`)

  const expected = process.env.TARQ_BENCH_NODES
  check(bench.nodes > 0 && (!expected || bench.nodes === +expected),
    `bench in the browser: ${bench.nodes} nodes${expected ? ` (native ${expected})` : ''}`)
  console.log(`browser bench: ${bench.nps} nodes/s`)

  check(pageErrors.length === 0, `no errors on the page${pageErrors.length ? ': ' + pageErrors.join(' | ') : ''}`)

  // Served without the isolation headers, the page says why the engine
  // cannot start instead of failing silently.
  const plain = await serve(join(here, '..', 'dist'), 0, false)
  try {
    const page2 = await browser.newPage()
    await page2.goto(`http://127.0.0.1:${plain.address().port}/`)
    const text = await page2.textContent('#message')
    check(/not cross-origin isolated/.test(text), `without the headers the page says so: "${text.slice(0, 60)}..."`)
    await page2.close()
  } finally {
    plain.close()
  }
} catch (e) {
  console.log(`FAIL ${e.message}`)
  failures++
} finally {
  await browser.close()
  server.close()
}
console.log(failures ? `${failures} browser check(s) failed` : 'all browser checks passed')
process.exit(failures ? 1 : 0)
