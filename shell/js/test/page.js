// A fresh page for testing page scripts as the shell registers them: a new
// jsdom window at the given address, the bridge prelude's frozen window.ipc,
// and the scripts' texts evaluated at document start, before the page's own
// markup is parsed. Records what the page posts, logs and throws.

export function openPage({ url, html, scripts = [], setup } = {}) {
  const JSDOM = globalThis.jsdom.constructor;
  const page = { posted: [], logs: [], errors: [] };
  let onReady;
  page.ready = new Promise((resolve) => {
    onReady = resolve;
  });
  const dom = new JSDOM(html ?? '<!doctype html><html><head></head><body></body></html>', {
    url,
    runScripts: 'dangerously',
    pretendToBeVisual: true,
    beforeParse(w) {
      Object.defineProperty(w, 'ipc', {
        value: Object.freeze({ postMessage: (text) => page.posted.push(String(text)) }),
      });
      for (const level of ['log', 'info', 'warn', 'error']) {
        w.console[level] = (...args) => page.logs.push(args);
      }
      w.addEventListener('error', (e) => {
        page.errors.push(e.error);
        e.preventDefault();
      });
      if (setup) setup(w, page);
      page.globalsBefore = new Set(Object.getOwnPropertyNames(w));
      for (const text of scripts) w.eval(text);
      // Registered after the scripts, so it runs after their own handlers.
      w.addEventListener('DOMContentLoaded', () => onReady());
    },
  });
  page.dom = dom;
  page.window = dom.window;
  page.document = dom.window.document;
  /** The posted texts parsed as JSON (mouse texts left out). */
  page.messages = () => page.posted.filter((t) => t.startsWith('{')).map((t) => JSON.parse(t));
  /** Global names the scripts added to the window. */
  page.newGlobals = () => Object.getOwnPropertyNames(dom.window).filter((n) => !page.globalsBefore.has(n));
  return page;
}
