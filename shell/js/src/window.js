// Windows of the application by label. The shell keeps window.__LUMIVANE__
// current in every application page: {currentWindow: {label}, windows: [{label}]}.
import { invokeModule } from './core.js';
import { listen as listenHost, once as onceHost } from './event.js';

const kLocalEvents = new Set(['lumivane://created', 'lumivane://error']);
// The shell's notice of a window's maximised state.
const WINDOW_STATE_EVENT = 'lumivane://window-state';

function metadata() {
  return window.__LUMIVANE__ || { currentWindow: { label: null }, windows: [] };
}

function currentLabel() {
  const current = metadata().currentWindow;
  return current ? current.label : null;
}

/** Sends the window request `type` (with `payload`) for the window `label`. */
function manage(label, type, payload) {
  const cmd = payload === undefined ? { type } : { type, payload };
  return invokeModule('Window', { cmd: 'manage', data: { label, cmd } });
}

/**
 * A handle on the application window `label`. Constructing one with options
 * asks the shell to create that window (options: url, title, width, height,
 * center); the handle then hears once, locally, 'lumivane://created' when the
 * shell created it or 'lumivane://error' with the refusal text as payload.
 * Passing `{skip: true}` makes a handle on an existing window without creating.
 */
export class WebviewWindow {
  constructor(label, options = {}) {
    this._label = label;
    this._local = new Map();
    if (options.skip) return;
    const { skip, ...rest } = options;
    manage(label, 'createWebview', { label, ...rest })
      .then(() => this._emitLocal('lumivane://created'))
      .catch((e) => this._emitLocal('lumivane://error', e));
  }

  get label() {
    return this._label;
  }

  /** The handle of the window `label`, or null when no such window is listed. */
  static getByLabel(label) {
    const known = (metadata().windows || []).some((w) => w.label === label);
    return known ? new WebviewWindow(label, { skip: true }) : null;
  }

  _emitLocal(event, payload) {
    const handlers = this._local.get(event) || [];
    this._local.delete(event);
    for (const handler of handlers) handler({ event, windowLabel: this.label, payload });
  }

  _addLocal(event, handler) {
    const handlers = this._local.get(event) || [];
    handlers.push(handler);
    this._local.set(event, handlers);
    return () => {
      const left = (this._local.get(event) || []).filter((h) => h !== handler);
      this._local.set(event, left);
      return Promise.resolve();
    };
  }

  /**
   * Listens for `event` emitted by this window; the created/error notices are
   * heard locally. Resolves with the unlisten function.
   */
  listen(event, handler) {
    if (kLocalEvents.has(event)) return Promise.resolve(this._addLocal(event, handler));
    return listenHost(event, handler, { target: this.label });
  }

  /** Like listen, for the first event only. */
  once(event, handler) {
    if (kLocalEvents.has(event)) return Promise.resolve(this._addLocal(event, handler));
    return onceHost(event, handler, { target: this.label });
  }

  setFocus() {
    return manage(this.label, 'setFocus');
  }

  close() {
    return manage(this.label, 'close');
  }

  minimize() {
    return manage(this.label, 'minimize');
  }

  toggleMaximize() {
    return manage(this.label, 'toggleMaximize');
  }

  /** Resolves with whether the window is maximised now. */
  isMaximized() {
    return manage(this.label, 'isMaximized');
  }

  /**
   * Calls `handler(maximized)` each time the window becomes maximised or stops being so, by any
   * means. Resolves with the unlisten function.
   */
  onMaximizedChanged(handler) {
    return this.listen(WINDOW_STATE_EVENT, (message) => handler(Boolean(message.payload && message.payload.maximized)));
  }

  hide() {
    return manage(this.label, 'hide');
  }

  show() {
    return manage(this.label, 'show');
  }

  startDragging() {
    return manage(this.label, 'startDragging');
  }
}

// The page's own window; its label is read on each use, so the handle works
// even when the metadata is defined after this module loads.
class CurrentWindow extends WebviewWindow {
  get label() {
    return currentLabel();
  }
}

/** The handle of the page's own window. */
export const appWindow = new CurrentWindow(null, { skip: true });

/** The handle of the page's own window. */
export function getCurrent() {
  return appWindow;
}

/** Handles of every listed application window. */
export function getAll() {
  return (metadata().windows || []).map((w) => new WebviewWindow(w.label, { skip: true }));
}
