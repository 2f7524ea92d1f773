/// <reference types="vitest/config" />
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The splash page is a static file (public/splash.html) that draws in the
// window's own font: it names the Inter file the main page already ships,
// whose name carries a content hash known only once the bundle is written.
function splashFont(): Plugin {
  let outDir = '';
  let inter = '';
  return {
    name: 'zorq-splash-font',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    generateBundle(_options, bundle) {
      inter = Object.keys(bundle).find((f) => /InterVariable-subset-[^/]*\.woff2$/.test(f)) ?? '';
    },
    writeBundle() {
      const file = join(outDir, 'splash.html');
      let html: string;
      try {
        html = readFileSync(file, 'utf8');
      } catch {
        return;
      }
      if (!inter) throw new Error('the Inter font is not in the bundle: the splash page cannot name it');
      writeFileSync(file, html.replaceAll('__ZORQ_INTER_URL__', `/${inter}`));
    },
  };
}

// uPlot makes a number formatter and reads the time zone through Intl as it
// loads: either loads the web process's locale tables (about 4 MiB), though
// the pages pass their own formatters and never ask for a zone. Both are
// made at their first use instead. A changed uPlot fails the build here
// rather than bring the tables back unnoticed.
const UPLOT_EAGER_INTL: [string, string][] = [
  [
    "const numFormatter = new Intl.NumberFormat(domEnv ? nav.language : 'en-US');\nconst fmtNum = val => numFormatter.format(val);",
    "let numFormatter = null;\nconst fmtNum = val => (numFormatter ??= new Intl.NumberFormat(domEnv ? nav.language : 'en-US')).format(val);",
  ],
  ['const localTz = new Intl.DateTimeFormat().resolvedOptions().timeZone;', 'let localTz = null;'],
  ['else if (tz == localTz)', 'else if (tz == (localTz ??= new Intl.DateTimeFormat().resolvedOptions().timeZone))'],
];

function uplotLazyIntl(): Plugin {
  return {
    name: 'zorq-uplot-lazy-intl',
    transform(code, id) {
      if (!/[\\/]node_modules[\\/]uplot[\\/]dist[\\/]uPlot\.esm\.js$/.test(id)) return null;
      let out = code;
      for (const [from, to] of UPLOT_EAGER_INTL) {
        if (!out.includes(from)) throw new Error(`uPlot no longer reads "${from}": review its start-up use of Intl`);
        out = out.replace(from, to);
      }
      if (/^(const|let|var) \w+ = (new )?Intl\./m.test(out)) throw new Error('uPlot makes an Intl object as it loads: make it lazy here');
      return { code: out, map: null };
    },
  };
}

// The primitives gallery is a developer page: it is built only in the
// "primitives" mode (used by the screenshot script), never into the
// assets that the program embeds. The "shelltest" mode adds the shell's
// test pages (see src/lib/page-modules.ts); `make run` uses neither.
export default defineConfig(({ mode }) => {
  const input: Record<string, string> = { index: resolve(import.meta.dirname, 'index.html') };
  if (mode === 'primitives') input.primitives = resolve(import.meta.dirname, 'primitives.html');
  return {
  plugins: [react(), tailwindcss(), splashFont(), uplotLazyIntl()],
  // The Feature Registry shows when its catalogue was built.
  define: { __ZORQ_BUILD_TIME__: JSON.stringify(new Date().toISOString()) },
  resolve: {
    alias: { '@': resolve(import.meta.dirname, 'src') },
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // Inlined data: URLs would be refused by the window's content security
    // policy (fonts fall under default-src 'self'), so every asset is a file.
    assetsInlineLimit: 0,
    // The web view knows module preloads: no polyfill for them in the entry.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input,
      // The chart engine in a chunk of its own, fetched beside the first
      // page that draws a chart, never with the entry.
      output: {
        // The language fix that uPlot needs as it loads goes with it, ahead of it.
        codeSplitting: { groups: [{ name: 'charts', test: /[\\/](node_modules[\\/]uplot[\\/]|src[\\/]shared[\\/]chart-locale\.ts$)/ }] },
        // ASCII only: the web view keeps a script's text beside its bytes, and
        // one character past Latin-1 makes that copy two bytes a character;
        // a pure ASCII script shares one buffer for both.
        charset: 'ascii',
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    css: false,
    restoreMocks: true,
    // Tables of hundreds of rows under jsdom on a loaded two-core machine.
    testTimeout: 30_000,
  },
  };
});
