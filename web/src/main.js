// The analysis page: a board (cm-chessboard), the game and its notation
// (chess.js), and the engine in a Web Worker beside them.
import { Chessboard, COLOR, FEN, INPUT_EVENT_TYPE } from 'cm-chessboard/src/Chessboard.js'
import { PromotionDialog, PROMOTION_DIALOG_RESULT_TYPE } from 'cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js'
import { Chess, validateFen } from 'chess.js'
import { Engine } from './engine.js'

const $ = (id) => document.getElementById(id)

const game = new Chess()
let startFen = game.fen() // where the move list begins
let analysing = false // the user asked for analysis; it follows the position
let lines = [] // per MultiPV index: the latest info of that line
let latest = null // the latest info line with a depth, for the summary
const log = []

const board = new Chessboard($('board'), {
  position: FEN.start,
  assetsUrl: './assets/',
  style: { pieces: { file: 'pieces/standard.svg' }, animationDuration: 150 },
  extensions: [{ class: PromotionDialog }],
})

function message(text, kind = 'error') {
  const m = $('message')
  m.textContent = text
  m.className = text ? kind : ''
}

function setStatus(text) {
  $('status').textContent = text
}

function appendLog(line) {
  log.push(line)
  if (log.length > 40) log.shift()
  $('log').textContent = log.join('\n')
}

// ---- the engine's output ----

// "info depth 12 seldepth 18 multipv 1 ... score cp 31 wdl 420 380 200 ... pv e2e4 e7e5"
function parseInfo(line) {
  const t = line.split(' ')
  const info = { multipv: 1, pv: [] }
  for (let i = 1; i < t.length; ++i) {
    switch (t[i]) {
      case 'depth': info.depth = +t[++i]; break
      case 'seldepth': info.seldepth = +t[++i]; break
      case 'multipv': info.multipv = +t[++i]; break
      case 'nodes': info.nodes = +t[++i]; break
      case 'nps': info.nps = +t[++i]; break
      case 'time': info.time = +t[++i]; break
      case 'score':
        info.kind = t[++i]
        info.value = +t[++i]
        if (t[i + 1] === 'lowerbound' || t[i + 1] === 'upperbound') info.bound = t[++i]
        break
      case 'wdl': info.wdl = [+t[++i], +t[++i], +t[++i]]; break
      case 'pv': info.pv = t.slice(i + 1).filter((m) => m); i = t.length; break
      case 'string': i = t.length; break
    }
  }
  return info
}

// The moves in standard notation, played out from fen; null when one of
// them is not legal there (which would be an engine fault, shown as such).
function toSan(fen, uciMoves) {
  const position = new Chess(fen)
  const san = []
  for (const m of uciMoves) {
    try {
      const move = position.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m[4] })
      san.push(move.san)
    } catch {
      return null
    }
  }
  return san
}

// Numbered like a score sheet: "12. Nf3 Nc6 13. d4" or "12... Nc6 13. d4".
function numbered(fen, san) {
  const [, side, , , , full] = fen.split(' ')
  let number = +full
  let white = side === 'w'
  const out = []
  san.forEach((m, i) => {
    if (white) out.push(`${number}.`)
    else if (i === 0) out.push(`${number}...`)
    out.push(m)
    if (!white) number++
    white = !white
  })
  return out.join(' ')
}

// Scores and W/D/L shown from White's side, as on most analysis boards.
function whiteScore(info, fen) {
  const sign = fen.split(' ')[1] === 'w' ? 1 : -1
  if (info.kind === 'mate') {
    const m = sign * info.value
    return m > 0 ? `#${m}` : `#-${-m}`
  }
  const cp = (sign * info.value) / 100
  return (cp > 0 ? '+' : '') + cp.toFixed(2)
}

function whiteWdl(info, fen) {
  if (!info.wdl) return ''
  const [w, d, l] = fen.split(' ')[1] === 'w' ? info.wdl : [...info.wdl].reverse()
  return `${(w / 10).toFixed(1)}% / ${(d / 10).toFixed(1)}% / ${(l / 10).toFixed(1)}%`
}

function render(context) {
  const fen = context.fen
  const body = $('lines')
  body.textContent = ''
  for (const info of lines) {
    if (!info) continue
    const row = document.createElement('tr')
    const score = document.createElement('td')
    score.className = 'score'
    score.textContent = whiteScore(info, fen) + (info.bound ? (info.bound === 'lowerbound' ? '+' : '-') : '')
    const pv = document.createElement('td')
    pv.className = 'pv'
    pv.textContent = info.sanText
    row.append(score, pv)
    body.append(row)
  }
  if (latest) {
    $('depth').textContent = `${latest.depth}/${latest.seldepth ?? latest.depth}`
    $('score').textContent = lines[0] ? whiteScore(lines[0], fen) : ''
    $('wdl').textContent = lines[0] ? whiteWdl(lines[0], fen) : ''
    $('nodes').textContent = latest.nodes !== undefined ? latest.nodes.toLocaleString('en') : ''
    $('nps').textContent = latest.nps !== undefined ? latest.nps.toLocaleString('en') : ''
  }
}

function clearAnalysis() {
  lines = []
  latest = null
  for (const id of ['depth', 'score', 'wdl', 'nodes', 'nps']) $(id).textContent = ''
  $('lines').textContent = ''
}

function onEngineLine(line, context) {
  if (typeof line !== 'string') {
    setStatus('engine stopped')
    message(`The engine stopped${line.error ? ': ' + line.error : ''} (exit code ${line.exit}). Reload the page.`)
    return
  }
  appendLog(line)
  if (line.startsWith('id name ')) $('engine-name').textContent = line.slice(8)
  if (line.startsWith('error: ')) message(`Engine: ${line.slice(7)}`)
  if (!context) return
  if (line.startsWith('info ') && line.includes(' pv ')) {
    const info = parseInfo(line)
    const san = toSan(context.fen, info.pv)
    if (!san) {
      message(`The engine sent a move that is not legal here: ${line}`)
      return
    }
    info.san = san
    info.sanText = numbered(context.fen, san)
    lines[info.multipv - 1] = info
    lines.length = Math.min(lines.length, context.multipv)
    latest = info
    render(context)
  } else if (line.startsWith('bestmove')) {
    const best = line.split(' ')[1]
    if (context.play && best && best !== '(none)' && game.fen() === context.fen) {
      playMove({ from: best.slice(0, 2), to: best.slice(2, 4), promotion: best[4] })
      return
    }
    setStatus(analysing ? 'analysing' : 'ready')
  }
}

// Threads need SharedArrayBuffer, which a browser grants only to pages
// served cross-origin isolated; without it the page is a board alone.
const engine = self.crossOriginIsolated ? new Engine('./engine/tarq.js', onEngineLine) : null

// ---- searches ----

function multiPv() {
  return Math.max(1, Math.min(5, +$('multipv').value || 1))
}

function startAnalysis() {
  if (game.isGameOver()) {
    message('The game is over in this position.', 'info')
    return
  }
  analysing = true
  const fen = game.fen()
  clearAnalysis()
  const context = { fen, multipv: multiPv() }
  engine.search([`setoption name MultiPV value ${context.multipv}`, `position fen ${fen}`, 'go infinite'], context)
  setStatus('analysing')
}

function stopAnalysis() {
  analysing = false
  engine.stop()
  setStatus('ready')
}

// The engine's move: the best move of the running analysis, or of a short
// search when none runs.
function playEngineMove() {
  if (game.isGameOver()) {
    message('The game is over in this position.', 'info')
    return
  }
  const fen = game.fen()
  if (engine.searching && engine.current && engine.current.fen === fen) {
    engine.current.play = true
    engine.send('stop')
  } else {
    clearAnalysis()
    engine.search([`setoption name MultiPV value 1`, `position fen ${fen}`, 'go movetime 1000'], {
      fen,
      multipv: 1,
      play: true,
    })
  }
  setStatus('thinking')
}

// ---- the position ----

function positionChanged() {
  board.setPosition(game.fen(), true)
  $('fen').value = game.fen()
  $('moves').textContent = numbered(startFen, game.history())
  if (game.isCheckmate()) message('Checkmate.', 'info')
  else if (game.isDraw()) message('Draw.', 'info')
  if (analysing && !game.isGameOver()) startAnalysis()
  else {
    if (engine && engine.searching) engine.stop()
    analysing = false
    clearAnalysis()
    setStatus('ready')
  }
}

function playMove(move) {
  try {
    game.move(move)
  } catch {
    return false
  }
  message('')
  positionChanged()
  return true
}

// chess.js lets this through; the engine (rightly) refuses such a position.
function sideNotToMoveInCheck(fen) {
  const t = fen.split(' ')
  t[1] = t[1] === 'w' ? 'b' : 'w'
  t[3] = '-'
  try {
    return new Chess(t.join(' ')).isCheck()
  } catch {
    return false
  }
}

function setFen(text) {
  let fen = text.trim().replace(/\s+/g, ' ')
  // A FEN without its two move counters is common enough to accept.
  if (fen.split(' ').length === 4) fen += ' 0 1'
  const check = validateFen(fen)
  if (!check.ok) {
    message(`Not a valid FEN: ${check.error.replace(/^Invalid FEN: /, '')}.`)
    return false
  }
  if (sideNotToMoveInCheck(fen)) {
    message('Not a valid FEN: the side that is not to move is in check.')
    return false
  }
  try {
    game.load(fen)
    startFen = game.fen()
  } catch (e) {
    message(`Not a valid FEN: ${e.message.replace(/^Invalid FEN: /, '')}.`)
    return false
  }
  message('')
  positionChanged()
  return true
}

board.enableMoveInput((event) => {
  switch (event.type) {
    case INPUT_EVENT_TYPE.moveInputStarted: {
      const piece = game.get(event.squareFrom)
      return !!piece && piece.color === game.turn()
    }
    case INPUT_EVENT_TYPE.validateMoveInput: {
      const { squareFrom: from, squareTo: to } = event
      const promotes = game.moves({ square: from, verbose: true }).some((m) => m.to === to && m.promotion)
      if (!promotes) return playMove({ from, to })
      // The pawn stands on its square while the user picks the piece.
      board.showPromotionDialog(to, game.turn(), (result) => {
        if (result.type === PROMOTION_DIALOG_RESULT_TYPE.pieceSelected) playMove({ from, to, promotion: result.piece[1] })
        else board.setPosition(game.fen(), true)
      })
      return true
    }
  }
  return true
})

$('set-fen').addEventListener('click', () => setFen($('fen').value))
$('fen').addEventListener('keydown', (e) => {
  if (e.key === 'Enter') setFen($('fen').value)
})
$('start').addEventListener('click', startAnalysis)
$('stop').addEventListener('click', stopAnalysis)
$('play').addEventListener('click', playEngineMove)
$('flip').addEventListener('click', () =>
  board.setOrientation(board.getOrientation() === COLOR.white ? COLOR.black : COLOR.white, true),
)
$('new-game').addEventListener('click', () => {
  game.reset()
  startFen = game.fen()
  message('')
  positionChanged()
})
$('undo').addEventListener('click', () => {
  if (game.undo()) positionChanged()
})
$('multipv').addEventListener('change', () => {
  if (analysing) startAnalysis()
})

$('fen').value = game.fen()
for (const id of ['start', 'stop', 'play']) $(id).disabled = true

if (!engine) {
  setStatus('engine unavailable')
  message(
    'This page is not cross-origin isolated, so the engine cannot start: serve it with the headers ' +
      'Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp ' +
      '(node web/serve.mjs does).',
  )
} else {
  setStatus('loading the engine')
  engine.handshake().then(() => {
    engine.send('setoption name UCI_ShowWDL value true')
    for (const id of ['start', 'stop', 'play']) $(id).disabled = false
    setStatus('ready')
  })
}
