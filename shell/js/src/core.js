// The command bridge as pages see it: one-shot page functions under numeric ids,
// CommandMessage texts posted through window.ipc, and local-file addresses.

const kMaxId = 0xffffffff;

function freshId() {
  const buf = new Uint32Array(1);
  for (;;) {
    window.crypto.getRandomValues(buf);
    const id = buf[0] % kMaxId;
    if (!(`_${id}` in window)) return id;
  }
}

/**
 * Registers `callback` as the page function `window["_<id>"]` under a fresh
 * non-negative id and returns the id. With `once` the function removes itself
 * after its first call. Ids never collide with a function already on window.
 */
export function transformCallback(callback, once = false) {
  const id = freshId();
  const name = `_${id}`;
  Object.defineProperty(window, name, {
    value: (result) => {
      if (once) delete window[name];
      return callback && callback(result);
    },
    writable: false,
    configurable: true,
  });
  return id;
}

/**
 * Sends the command `cmd` with `args` spread into the message's top level, and
 * `bytes` (a Uint8Array), when given, attached beside the message's text.
 * Resolves with the value the shell answers through "callback", rejects with
 * the value it answers through "error" (a text). Both page functions are gone
 * once either has been called. Rejects at once when the page has no bridge.
 */
export function invoke(cmd, args = {}, bytes = undefined) {
  return new Promise((resolve, reject) => {
    const ipc = window.ipc;
    if (!ipc || typeof ipc.postMessage !== 'function') {
      reject('the command bridge is not available on this page');
      return;
    }
    let error = 0;
    const callback = transformCallback((value) => {
      delete window[`_${error}`];
      resolve(value);
    }, true);
    error = transformCallback((value) => {
      delete window[`_${callback}`];
      reject(value);
    }, true);
    try {
      const text = JSON.stringify({ cmd, callback, error, ...args });
      if (bytes === undefined) ipc.postMessage(text);
      else ipc.postMessage(text, bytes);
    } catch (e) {
      delete window[`_${callback}`];
      delete window[`_${error}`];
      reject(e instanceof Error ? e.message : e);
    }
  });
}

/**
 * Sends a request to one of the shell's built-in modules (`Fs`, `Dialog`,
 * `Shell`, `Window`, `Event`); `message` holds the operation in "cmd" and its
 * arguments, `bytes` what goes beside it (the contents of a file written).
 */
export function invokeModule(module, message, bytes = undefined) {
  return invoke('module', { __module: module, message }, bytes);
}

/**
 * The address under which an application page shows the local file `path`:
 * "asset://localhost/" and the whole path percent-encoded as one segment.
 * encodeURIComponent keeps exactly letters, digits and - _ . ! ~ * ' ( ) and
 * escapes everything else (":" "/" "\" included) as UTF-8 bytes.
 */
export function convertFileSrc(path) {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

// A new document of this window is up: the shell drops what the window's earlier document
// registered (its event listeners), which would otherwise only ever meet missing functions.
if (typeof window !== 'undefined' && window.ipc) {
  window.ipc.postMessage(JSON.stringify({ cmd: '__initialized', callback: 0, error: 0 }));
}
