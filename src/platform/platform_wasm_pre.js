// Put before the loader emscripten generates (--pre-js). Under node this
// loader would fetch tarq.wasm by URL, which node's fetch cannot do for a
// file path: hand it the bytes instead. Pthreads get the compiled module
// from the main thread and read nothing.
if (typeof process == 'object' && typeof require == 'function' && !Module['ENVIRONMENT_IS_PTHREAD'] &&
    !Module['wasmBinary']) {
  Module['wasmBinary'] = require('fs').readFileSync(require('path').join(__dirname, 'tarq.wasm'));
}
