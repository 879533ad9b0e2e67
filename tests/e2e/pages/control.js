// The control page of the end-to-end tests: the real main-window application, plus a loop that runs
// code the harness sends (with the real page library at hand as window.lv) and posts the outcome
// back. Tests drive the interface through its DOM, as a user's clicks would.
import '../../../web/src/index.jsx';
import * as lv from '@lumivane/api';

// The harness writes its control server's port beside the application folder before each start.
const PORT_FILE = '../lumivane-e2e-control-port';
window.lv = lv;
window.events = [];
window.consoleLines = [];
// The start-up benchmark's mark of a loaded page, as its bare window's page marks it: the first
// frame after the load event.
addEventListener('load', () => requestAnimationFrame(() => {
  window.lvLoadedAt = Date.now();
}));

const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

async function controlPort() {
  for (;;) {
    try {
      const port = Number((await lv.fs.readTextFile(PORT_FILE, { dir: lv.fs.BaseDirectory.AppData })).trim());
      if (port > 0) return port;
    } catch {
      // not written yet
    }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

async function loop() {
  const PORT = await controlPort();
  for (;;) {
    const label = window.__LUMIVANE__?.currentWindow?.label ?? '';
    try {
      const response = await fetch(`http://127.0.0.1:${PORT}/next?label=${encodeURIComponent(label)}`);
      if (response.status !== 200) continue;
      const { id, code } = await response.json();
      let message;
      try {
        message = { id, result: await new AsyncFunction(code)() };
      } catch (error) {
        message = { id, error: String(error?.message ?? error) };
      }
      await fetch(`http://127.0.0.1:${PORT}/result`, { method: 'POST', body: JSON.stringify(message) });
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  }
}
loop();
