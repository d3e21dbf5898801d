import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

const root = import.meta.dirname;

export default defineConfig(({ command, mode }) => ({
  plugins: [react()],
  // Preview mode's stand-ins: the development server and builds in mode "preview" only.
  define: { __ZARN_PREVIEW__: JSON.stringify(command === 'serve' || mode === 'preview') },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Everything is a file of its own: the shell's policy allows no data: addresses.
    assetsInlineLimit: 0,
    // Both pages share one style sheet.
    cssCodeSplit: false,
    rolldownOptions: {
      input: {
        main: resolve(root, 'index.html'),
        settings: resolve(root, 'settings.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        // The framework and the bridge, shared by both pages.
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    environment: 'node',
    include: ['tests/**/*.test.ts'],
  },
}));
