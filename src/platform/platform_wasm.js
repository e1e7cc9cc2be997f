// The console of the WebAssembly engine, appended to the loader emscripten
// generates (--post-js). Where the engine runs:
//   - in a Web Worker (new Worker("tarq.js")): every message the page posts
//     is input text, and every line the engine writes comes back as one
//     message, a string without its line end; when the engine stops, an
//     object {exit: code} follows;
//   - under node: standard input and output, as a native build has them;
//   - anywhere else, Module.onLine(line) receives the lines and
//     Module.tarqSend(text) takes input.
// Pthreads load this file too; they leave the console to the main thread.
if (!ENVIRONMENT_IS_PTHREAD) {
  (function () {
    var inWorker = ENVIRONMENT_IS_WORKER && !ENVIRONMENT_IS_NODE;
    var pending = [];
    var ready = false;
    var partial = '';

    function sendBytes(bytes) {
      var p = _malloc(bytes.length + 1);
      HEAPU8.set(bytes, p);
      _tarq_input(p, bytes.length);
      _free(p);
    }
    function send(text) {
      if (!ready) {
        pending.push(text);
        return;
      }
      if (typeof text != 'string') text = String(text);
      if (!/\n$/.test(text)) text += '\n';
      var n = lengthBytesUTF8(text);
      var p = _malloc(n + 1);
      stringToUTF8(text, p, n + 1);
      _tarq_input(p, n);
      _free(p);
    }
    function emitLine(line) {
      if (Module['onLine']) Module['onLine'](line);
      else if (inWorker) postMessage(line);
      else console.log(line);
    }

    Module['tarqSend'] = send;
    Module['tarqWrite'] = function (text) {
      if (ENVIRONMENT_IS_NODE && !Module['onLine']) {
        process.stdout.write(text);
        return;
      }
      partial += text;
      var lines = partial.split('\n');
      partial = lines.pop();
      for (var i = 0; i < lines.length; ++i) emitLine(lines[i].replace(/\r$/, ''));
    };

    var previousInit = Module['onRuntimeInitialized'];
    Module['onRuntimeInitialized'] = function () {
      ready = true;
      if (previousInit) previousInit();
      while (pending.length) send(pending.shift());
      if (ENVIRONMENT_IS_NODE && !Module['onLine']) {
        process.stdin.on('data', function (chunk) { sendBytes(chunk); });
        process.stdin.on('end', function () { _tarq_end_input(); });
      }
    };
    if (inWorker) {
      self.onmessage = function (e) { send(e.data); };
      Module['onExit'] = function (code) { postMessage({ exit: code }); };
      Module['onAbort'] = function (what) { postMessage({ exit: 1, error: String(what) }); };
    }
  })();
}
