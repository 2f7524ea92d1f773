// @vitest-environment node
// The entry chunk, which every start of the window loads, holds no page
// module and no chart library: those come with the first page that needs
// them, and it stays small. Checked on the build manifests.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { afterAll, describe, expect, it } from 'vitest';
import { build, type Rolldown } from 'vite';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const work = mkdtempSync(join(tmpdir(), 'zorq-build-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

interface ManifestChunk {
  file: string;
  isEntry?: boolean;
  isDynamicEntry?: boolean;
  imports?: string[];
  dynamicImports?: string[];
}

async function buildInto(mode: string) {
  const outDir = join(work, mode);
  // The test runner's NODE_ENV ("test") would build React's development code.
  const env = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  const result = await build({ root, mode, logLevel: 'silent', build: { outDir, emptyOutDir: true, manifest: true } }).finally(() => {
    process.env.NODE_ENV = env;
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rolldown.RolldownOutput[];
  const chunks = outputs.flatMap((o) => o.output).filter((c): c is Rolldown.OutputChunk => c.type === 'chunk');
  const manifest = JSON.parse(readFileSync(join(outDir, '.vite/manifest.json'), 'utf8')) as Record<string, ManifestChunk>;
  return { outDir, chunks, manifest };
}

/** The files the entry loads before anything else: itself and its static imports. */
function entryFiles(manifest: Record<string, ManifestChunk>): Set<string> {
  const seen = new Set<string>();
  const visit = (key: string) => {
    const c = manifest[key];
    if (!c || seen.has(c.file)) return;
    seen.add(c.file);
    for (const k of c.imports ?? []) visit(k);
  };
  for (const [key, c] of Object.entries(manifest)) if (c.isEntry && key.endsWith('index.html')) visit(key);
  return seen;
}

const PAGE_ONLY = [/\/node_modules\/uplot\//, /\/src\/test-pages\//, /\/src\/shared\/(chart|data-table|bits|change-history)\b/];

describe('build', () => {
  it('keeps pages and the chart library out of the entry chunk', async () => {
    const { chunks, manifest } = await buildInto('shelltest');
    const entry = entryFiles(manifest);
    expect(entry.size).toBeGreaterThan(0);
    const loadedFirst = chunks.filter((c) => entry.has(c.fileName));
    const offending = loadedFirst.flatMap((c) => c.moduleIds.filter((id) => PAGE_ONLY.some((re) => re.test(id))));
    expect(offending).toEqual([]);
    // The pages and the chart library exist, as chunks of their own.
    const lazy = chunks.filter((c) => !entry.has(c.fileName)).flatMap((c) => c.moduleIds);
    expect(lazy.some((id) => /\/node_modules\/uplot\//.test(id))).toBe(true);
    expect(lazy.some((id) => /\/src\/test-pages\/ThrowingPage/.test(id))).toBe(true);
  }, 120_000);

  it('the product build carries nothing of the test pages, and the help tables only in a chunk of their own', async () => {
    const { outDir, chunks, manifest } = await buildInto('production');
    // The glossary, the action help and the page guides come with the first right click, not the entry.
    const texts = [
      'The share of processor time spent doing work, averaged over all cores',
      'Removes packages; configuration files are kept unless you purge.',
      'Live overview of CPU, memory, disks, network, battery and the overall health of the computer.',
    ];
    const entry = entryFiles(manifest);
    for (const f of entry) {
      if (!f.endsWith('.js')) continue;
      const text = readFileSync(join(outDir, f), 'utf8');
      for (const t of texts) expect(text).not.toContain(t);
    }
    const helpChunk = chunks.find((c) => !entry.has(c.fileName) && c.moduleIds.some((id) => id.endsWith('/src/help/glossary.ts')));
    expect(helpChunk).toBeDefined();
    for (const t of texts) expect(helpChunk!.code).toContain(t);
    expect(chunks.flatMap((c) => c.moduleIds).filter((id) => id.includes('/src/test-pages/'))).toEqual([]);
    // The script every start loads: the entry and the chunks it preloads, at most 110 KiB compressed.
    const startBytes = [...entry].reduce((sum, f) => sum + gzipSync(readFileSync(join(outDir, f))).length, 0);
    expect(startBytes / 1024, [...entry].join(' ')).toBeLessThanOrEqual(110);
    for (const f of readdirSync(join(outDir, 'assets')).filter((n) => n.endsWith('.js'))) {
      const text = readFileSync(join(outDir, 'assets', f), 'utf8');
      expect(text).not.toContain('TEST BUILD ONLY');
      expect(text).not.toContain('__zorqTest');
      // The web view keeps a script that is not pure ASCII a second time, in two bytes a character.
      expect(text.match(/[^ -~\t\n\r]/g) ?? [], f).toEqual([]);
    }
  }, 120_000);
});
