import { existsSync, readFileSync } from 'node:fs';
import { brotliDecompressSync } from 'node:zlib';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const css = readFileSync(resolve(here, 'fonts.css'), 'utf8');
const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map(([, body]) => ({
  family: /font-family:\s*'([^']+)'/.exec(body)?.[1],
  weight: /font-weight:\s*(\d+(?: \d+)?)/.exec(body)?.[1],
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

  it('JetBrains Mono comes in weights 400 and 500, each in five subsets', () => {
    const ours = faces.filter((f) => f.family === 'JetBrains Mono');
    expect([...new Set(ours.map((f) => f.weight))].sort()).toEqual(['400', '500']);
    for (const weight of ['400', '500']) {
      const files = ours.filter((f) => f.weight === weight).flatMap((f) => f.urls);
      const found = files.map((u) => /\/jetbrains-mono-([a-z-]+)-\d+-normal\.woff2$/.exec(u)?.[1]);
      expect(found.sort()).toEqual(['cyrillic', 'cyrillic-ext', 'latin', 'latin-ext', 'vietnamese']);
    }
  });

  it('Inter is one variable face over 400 to 700 whose file has the stylistic features the body asks for', () => {
    const inter = faces.filter((f) => f.family === 'Inter');
    expect(inter).toHaveLength(1);
    const [low, high] = inter[0].weight!.split(' ').map(Number);
    expect(low).toBeLessThanOrEqual(400);
    expect(high).toBeGreaterThanOrEqual(700);
    const features = gsubFeatures(readFileSync(resolve(here, inter[0].urls[0])));
    expect(features).toContain('ss01');
    expect(features).toContain('cv11');
    const index = readFileSync(resolve(here, 'index.css'), 'utf8');
    expect(index).toMatch(/font-feature-settings:\s*'ss01',\s*'cv11'/);
  });
});

// ---- a WOFF2 reader just deep enough for the feature list of the GSUB table ----

function base128(buf: Buffer, at: { pos: number }): number {
  let value = 0;
  for (let i = 0; i < 5; i++) {
    const byte = buf[at.pos++];
    value = value * 128 + (byte & 0x7f);
    if (!(byte & 0x80)) return value;
  }
  throw new Error('bad UIntBase128');
}

const KNOWN_TAGS = ['cmap', 'head', 'hhea', 'hmtx', 'maxp', 'name', 'OS/2', 'post', 'cvt ', 'fpgm', 'glyf', 'loca', 'prep', 'CFF ', 'VORG', 'EBDT', 'EBLC', 'gasp', 'hdmx', 'kern', 'LTSH', 'PCLT', 'VDMX', 'vhea', 'vmtx', 'BASE', 'GDEF', 'GPOS', 'GSUB', 'EBSC', 'JSTF', 'MATH', 'CBDT', 'CBLC', 'COLR', 'CPAL', 'SVG ', 'sbix', 'acnt', 'avar', 'bdat', 'bloc', 'bsln', 'cvar', 'fdsc', 'feat', 'fmtx', 'fvar', 'gvar', 'hsty', 'just', 'lcar', 'mort', 'morx', 'opbd', 'prop', 'trak', 'Zapf', 'Silf', 'Glat', 'Gloc', 'Feat', 'Sill'];

/** The feature tags of a WOFF2 font's GSUB table. */
function gsubFeatures(file: Buffer): string[] {
  if (file.toString('latin1', 0, 4) !== 'wOF2') throw new Error('not WOFF2');
  const numTables = file.readUInt16BE(12);
  const at = { pos: 48 };
  let offset = 0;
  let gsub: { offset: number; length: number } | undefined;
  for (let i = 0; i < numTables; i++) {
    const flags = file[at.pos++];
    let tag = KNOWN_TAGS[flags & 0x3f];
    if ((flags & 0x3f) === 0x3f) {
      tag = file.toString('latin1', at.pos, at.pos + 4);
      at.pos += 4;
    }
    const length = base128(file, at);
    const version = flags >> 6;
    // glyf and loca are transformed unless version 3; other tables only when version is not 0.
    const transformed = tag === 'glyf' || tag === 'loca' ? version !== 3 : version !== 0;
    const stored = transformed ? base128(file, at) : length;
    if (tag === 'GSUB') gsub = { offset, length };
    offset += stored;
  }
  if (!gsub) return [];
  const compressedLength = file.readUInt32BE(20);
  const tables = brotliDecompressSync(file.subarray(at.pos, at.pos + compressedLength));
  const t = tables.subarray(gsub.offset, gsub.offset + gsub.length);
  const featureList = t.readUInt16BE(6);
  const count = t.readUInt16BE(featureList);
  const tags = new Set<string>();
  for (let i = 0; i < count; i++) tags.add(t.toString('latin1', featureList + 2 + i * 6, featureList + 6 + i * 6));
  return [...tags];
}
