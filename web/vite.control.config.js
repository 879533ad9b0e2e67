// The end-to-end tests' control pages: the real application plus the test control loop
// (tests/e2e/pages), built into build/control-pages and embedded into build/lumivane-control.
import { fileURLToPath } from 'node:url';
import base from './vite.config.js';

// The application's own index.html with the control loop as its entry, so that the tests drive the
// page the program ships rather than a copy that could drift from it.
const controlEntry = {
  name: 'lumivane-control-entry',
  transformIndexHtml: {
    order: 'pre',
    handler(html) {
      const entry = '"/src/index.jsx"';
      if (!html.includes(entry)) throw new Error(`index.html no longer loads ${entry}`);
      return html.replace(entry, '"/../tests/e2e/pages/control.js"');
    },
  },
};

export default {
  ...base,
  plugins: [...base.plugins, controlEntry],
  build: { outDir: fileURLToPath(new URL('../build/control-pages', import.meta.url)), emptyOutDir: true },
  test: undefined,
  logLevel: 'error',
};
