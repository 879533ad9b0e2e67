import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const top = fileURLToPath(new URL('..', import.meta.url));

export default defineConfig({
  plugins: [react()],
  resolve: {
    alias: {
      // The shell's page library: the application's pages carry their own copy of it.
      '@lumivane/api': fileURLToPath(new URL('../shell/js/src/index.js', import.meta.url)),
    },
  },
  build: { outDir: 'dist', emptyOutDir: true },
  server: { port: 3000, strictPort: true, fs: { allow: [top] } },
  test: {
    root: top,
    include: ['web/src/**/*.test.{js,jsx}', 'shell/js/**/*.test.js', 'addon/**/*.test.js'],
    environment: 'jsdom',
    globals: true,
    // The page tests share the machine with the engine and end-to-end suites: time is not what
    // they check, so a loaded machine must not fail them.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
