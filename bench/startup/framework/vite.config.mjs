// Builds the framework-only page with the program's own page build (web/vite.config.js): the
// libraries come from web/node_modules.
import { fileURLToPath } from 'node:url';
import react from '../../../web/node_modules/@vitejs/plugin-react/dist/index.js';

const modules = fileURLToPath(new URL('../../../web/node_modules/', import.meta.url));

export default {
  plugins: [react()],
  root: fileURLToPath(new URL('.', import.meta.url)),
  resolve: {
    alias: [{ find: /^(react|react-dom|recoil|react-router-dom)(\/.*)?$/, replacement: `${modules}$1$2` }],
  },
  build: { outDir: fileURLToPath(new URL('../../../build/bench/framework-page', import.meta.url)), emptyOutDir: true },
  logLevel: 'error',
};
