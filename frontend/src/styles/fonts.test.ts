import { existsSync, readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const css = readFileSync(resolve(here, 'fonts.css'), 'utf8');
const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map(([, body]) => ({
  family: /font-family:\s*'([^']+)'/.exec(body)?.[1],
  weight: /font-weight:\s*(\d+)/.exec(body)?.[1],
  display: /font-display:\s*(\w+)/.exec(body)?.[1],
  urls: [...body.matchAll(/url\('([^']+)'\)/g)].map((m) => m[1]),
}));

describe('font faces', () => {
  it('are woff2 files that exist, never inlined, all with swap display', () => {
    expect(faces.length).toBeGreaterThan(0);
    for (const f of faces) {
      expect(f.display).toBe('swap');
      expect(f.urls.length).toBeGreaterThan(0);
      for (const url of f.urls) {
        expect(url.startsWith('data:')).toBe(false);
        expect(url.endsWith('.woff2')).toBe(true);
        expect(existsSync(resolve(here, url))).toBe(true);
      }
    }
  });

  it.each<[string, string[], string[]]>([
    ['Inter', ['400', '500', '600', '700'], ['latin']],
    ['JetBrains Mono', ['400', '500'], ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'vietnamese']],
  ])('%s comes in weights %j with subsets %j', (family, weights, subsets) => {
    const ours = faces.filter((f) => f.family === family);
    expect([...new Set(ours.map((f) => f.weight))].sort()).toEqual(weights);
    for (const weight of weights) {
      const files = ours.filter((f) => f.weight === weight).flatMap((f) => f.urls);
      const found = files.map((u) => /\/(?:inter|jetbrains-mono)-([a-z-]+)-\d+-normal\.woff2$/.exec(u)?.[1]);
      expect(found.sort()).toEqual([...subsets].sort());
    }
  });
});
