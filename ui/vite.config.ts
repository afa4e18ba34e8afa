import { defineConfig, type Plugin } from 'vite';
import preact from '@preact/preset-vite';

// The faces the first frame is drawn in are asked for from the page's head, while its script is
// still being read, rather than once the script has run.
const FIRST_FRAME_FACES = [
  /plus-jakarta-sans-latin-(500|600|700)-normal/,
  /ibm-plex-mono-latin-(500|600)-normal/,
  /newsreader-latin-(400|500)-italic/,
];

function preloadFirstFrameFaces(): Plugin {
  return {
    name: 'preload-first-frame-faces',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const files = Object.keys(ctx.bundle ?? {}).filter(
          (f) => f.endsWith('.woff2') && FIRST_FRAME_FACES.some((face) => face.test(f)));
        return files.map((f) => ({
          tag: 'link',
          attrs: { rel: 'preload', href: `/${f}`, as: 'font', type: 'font/woff2', crossorigin: '' },
          injectTo: 'head',
        }));
      },
    },
  };
}

export default defineConfig({
  plugins: [preact(), preloadFirstFrameFaces()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every file stays a file: the program embeds the folder and serves it under its own policy.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // One stylesheet, in the page's head: a room whose code comes later brings no rules of its own
    // later, so nothing drawn in the first frame is drawn again once that code is in.
    cssCodeSplit: false,
    target: 'es2022',
    sourcemap: false,
  },
  server: { port: 1420, strictPort: true },
});
