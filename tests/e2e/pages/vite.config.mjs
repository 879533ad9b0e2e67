import { fileURLToPath } from 'node:url';

// Built into build/control-pages and embedded into build/lumivane-control.
export default {
  root: fileURLToPath(new URL('.', import.meta.url)),
  resolve: {
    alias: { '@lumivane/api': fileURLToPath(new URL('../../../shell/js/src/index.js', import.meta.url)) },
  },
  build: { outDir: fileURLToPath(new URL('../../../build/control-pages', import.meta.url)), emptyOutDir: true },
  logLevel: 'error',
};
