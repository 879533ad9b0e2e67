// A stand-in for the native shell in page tests: answers CommandMessage texts
// posted through window.ipc.postMessage asynchronously, the way the shell does,
// keeps the event listeners and the window list, and records every message.
//
//   const host = installFakeHost({ handlers: {
//     get_wallpaper: () => '/pics/a.jpg',            // a program command, given the args
//     'Fs.readTextFile': (msg) => '{"loopcycle":5}', // a module request, given its message
//     'Fs.writeFile': (msg, bytes) => null,          // ... and the bytes posted beside it
//   }});
//
// A handler's return value (or resolved value) answers through "callback"; a
// thrown value or rejection answers through "error" (an Error as its message).
// Commands with no handler get "command <name> not found"; the Event module and
// Window createWebview have built-in behaviour unless a handler replaces them.

const kLabelRule = /^[\p{L}\p{N}\-/:_]+$/u;

function errorText(e) {
  return e instanceof Error ? e.message : e;
}

export function installFakeHost({ handlers = {}, label = 'main', windows = ['main'] } = {}) {
  const messages = [];
  const raw = [];
  const listeners = [];
  let labels = [...windows];
  // Labels of the maximised windows; a change is told as the shell tells it.
  const maximized = new Set();

  window.__LUMIVANE__ = {
    currentWindow: { label },
    windows: labels.map((l) => ({ label: l })),
    setWindows(list) {
      this.windows = list.map((l) => ({ label: l }));
    },
  };

  function call(id, value) {
    const fn = window[`_${id}`];
    if (typeof fn !== 'function') {
      console.warn(`[Lumivane] Couldn't find callback id ${id} in window.`);
      return;
    }
    fn(value === undefined ? null : value);
  }

  function deliver(event, windowLabel, payload) {
    for (const l of [...listeners]) {
      if (l.event !== event) continue;
      if (l.windowLabel !== null && l.windowLabel !== windowLabel) continue;
      call(l.id, { event, windowLabel, payload: payload === undefined ? null : payload, id: l.id });
    }
  }

  function setWindows(list) {
    labels = list;
    window.__LUMIVANE__.setWindows(list);
  }

  function setMaximized(windowLabel, on) {
    if (maximized.has(windowLabel) === on) return;
    if (on) maximized.add(windowLabel);
    else maximized.delete(windowLabel);
    deliver('lumivane://window-state', windowLabel, { maximized: on });
  }

  const builtins = {
    'Event.listen': (m) => {
      listeners.push({ event: m.event, windowLabel: m.windowLabel ?? null, id: m.handler });
      return m.handler;
    },
    'Event.unlisten': (m) => {
      const i = listeners.findIndex((l) => l.event === m.event && l.id === m.eventId);
      if (i >= 0) listeners.splice(i, 1);
      return null;
    },
    'Event.emit': (m) => {
      deliver(m.event, m.windowLabel ?? label, m.payload);
      return null;
    },
    'Window.manage': (m) => {
      const { type, payload } = m.data.cmd;
      if (type === 'createWebview') {
        const newLabel = payload.label;
        if (typeof newLabel !== 'string' || !kLabelRule.test(newLabel)) {
          throw `invalid window label "${newLabel}"`;
        }
        if (labels.includes(newLabel)) throw `a window with label "${newLabel}" already exists`;
        setWindows([...labels, newLabel]);
      } else if (type === 'close') {
        setWindows(labels.filter((l) => l !== m.data.label));
      } else if (type === 'isMaximized') {
        return maximized.has(m.data.label ?? label);
      } else if (type === 'toggleMaximize') {
        const target = m.data.label ?? label;
        setMaximized(target, !maximized.has(target));
      }
      return null;
    },
  };

  function route(msg, bytes) {
    if (msg.cmd === 'module') {
      const key = `${msg.__module}.${msg.message && msg.message.cmd}`;
      const handler = handlers[key] || builtins[key];
      if (!handler) throw `unknown module request ${key}`;
      return handler(msg.message, bytes);
    }
    const handler = handlers[msg.cmd];
    if (!handler) throw `command ${msg.cmd} not found`;
    const { cmd, callback, error, ...args } = msg;
    return handler(args);
  }

  const previousIpc = window.ipc;
  window.ipc = {
    postMessage(text, bytes) {
      // The engine attaches an ArrayBuffer or a view of one, copied as it posts, and nothing else.
      if (bytes instanceof ArrayBuffer) bytes = new Uint8Array(bytes.slice(0));
      else if (ArrayBuffer.isView(bytes)) bytes = new Uint8Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
      else bytes = undefined;
      raw.push(text);
      if (text === '__WEBVIEW_LEFT_MOUSE_DOWN__' || text === '__WEBVIEW_MOUSE_MOVE__') return;
      const msg = JSON.parse(text);
      messages.push(msg);
      if (msg.cmd === '__initialized') return;
      Promise.resolve()
        .then(() => route(msg, bytes))
        .then(
          (value) => call(msg.callback, value),
          (e) => call(msg.error, errorText(e)),
        );
    },
  };

  return {
    /** Every CommandMessage posted, parsed, in order. */
    messages,
    /** Every text posted, as sent. */
    raw,
    /** The registered event listeners: {event, windowLabel, id}. */
    listeners,
    /** Delivers the host event `name` as if emitted by the window `windowLabel`. */
    emitEvent(name, payload, windowLabel = 'main') {
      deliver(name, windowLabel, payload);
    },
    /** Replaces the window list, as the shell does when windows come and go. */
    setWindows,
    /** Maximises or restores the window `windowLabel` as the window manager would. */
    setMaximized,
    /** Messages of one module request kind, e.g. requests('Fs', 'writeFile'). */
    requests(module, cmd) {
      return messages.filter(
        (m) => m.cmd === 'module' && m.__module === module && (!cmd || m.message.cmd === cmd),
      );
    },
    /** Waits until every answer queued so far has been delivered. */
    async settle() {
      for (let i = 0; i < 10; i += 1) await Promise.resolve();
    },
    uninstall() {
      window.ipc = previousIpc;
      delete window.__LUMIVANE__;
    },
  };
}
