// The end-to-end tests' control pages: the real application plus the test control loop
// (tests/e2e/pages), built into build/control-pages and embedded into build/lumivane-control.
import { fileURLToPath } from 'node:url';
import base from './vite.config.js';

export default {
  ...base,
  root: fileURLToPath(new URL('../tests/e2e/pages', import.meta.url)),
  publicDir: fileURLToPath(new URL('./public', import.meta.url)),
  build: { outDir: fileURLToPath(new URL('../build/control-pages', import.meta.url)), emptyOutDir: true },
  test: undefined,
  logLevel: 'error',
};
