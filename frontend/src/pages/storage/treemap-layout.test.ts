// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TreeTile } from './model';
import { PALETTES } from '@/shared/chart-option';
import { cellAt, cellList, contrastRatio, labelInk, labelLines, squarify, treemapCells as layout, withLightness, type Rect } from './treemap-layout';

const area = (r: Rect) => r.w * r.h;
const inside = (r: Rect, box: Rect) => r.x >= box.x - 1e-9 && r.y >= box.y - 1e-9 && r.x + r.w <= box.x + box.w + 1e-9 && r.y + r.h <= box.y + box.h + 1e-9;
const overlap = (a: Rect, b: Rect) => Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) > 1e-9 && Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) > 1e-9;

describe('squarify', () => {
  it.each<[string, number[], Rect, number, Rect[]]>([
    ['two equal values make two squares', [1, 1], { x: 0, y: 0, w: 4, h: 2 }, 0, [
      { x: 0, y: 0, w: 2, h: 2 },
      { x: 2, y: 0, w: 2, h: 2 },
    ]],
    ['a long strip is cut across', [3, 1], { x: 0, y: 0, w: 4, h: 1 }, 0, [
      { x: 0, y: 0, w: 3, h: 1 },
      { x: 3, y: 0, w: 1, h: 1 },
    ]],
    ['a gap takes half its width off each side', [1, 1], { x: 0, y: 0, w: 10, h: 4 }, 2, [
      { x: 1, y: 1, w: 3, h: 2 },
      { x: 6, y: 1, w: 3, h: 2 },
    ]],
    ['a value of 0 gets nothing and leaves the rest whole', [5, 0], { x: 10, y: 20, w: 3, h: 3 }, 0, [
      { x: 10, y: 20, w: 3, h: 3 },
      { x: 10, y: 20, w: 0, h: 0 },
    ]],
    ['nothing to share out', [0, 0], { x: 0, y: 0, w: 3, h: 3 }, 0, [
      { x: 0, y: 0, w: 0, h: 0 },
      { x: 0, y: 0, w: 0, h: 0 },
    ]],
  ])('%s', (_name, values, rect, gap, want) => {
    const got = squarify(values, rect, gap);
    got.forEach((r, i) => {
      expect(r.x).toBeCloseTo(want[i].x);
      expect(r.y).toBeCloseTo(want[i].y);
      expect(r.w).toBeCloseTo(want[i].w);
      expect(r.h).toBeCloseTo(want[i].h);
    });
  });

  it.each<[string, number[], Rect]>([
    ['falling sizes in a wide box', [60, 40, 30, 20, 10, 5, 5, 1], { x: 0, y: 0, w: 900, h: 360 }],
    ['many equal sizes in a tall box', Array.from({ length: 37 }, () => 7), { x: 5, y: 5, w: 120, h: 500 }],
    ['one huge and many tiny', [1e9, ...Array.from({ length: 20 }, (_, i) => 1000 - i)], { x: 0, y: 0, w: 640, h: 360 }],
  ])('%s: fills the box in proportion, without overlap, near square', (_name, values, rect) => {
    const got = squarify(values, rect);
    const total = values.reduce((a, b) => a + b, 0);
    got.forEach((r, i) => {
      expect(inside(r, rect)).toBe(true);
      expect(area(r) / area(rect)).toBeCloseTo(values[i] / total, 6);
    });
    for (let i = 0; i < got.length; i++) for (let j = i + 1; j < got.length; j++) expect(overlap(got[i], got[j])).toBe(false);
    // Cutting the box into strips would give the equal sizes of the tall box a ratio of 37:1 and more.
    if (values.every((v) => v === values[0])) for (const r of got) expect(Math.max(r.w / r.h, r.h / r.w)).toBeLessThan(4);
  });
});

describe('withLightness', () => {
  it.each<[string, number, string]>([
    ['#ff0000', 0.25, 'rgb(128, 0, 0)'],
    ['#ff0000', 0.75, 'rgb(255, 128, 128)'],
    ['#0000ff', 0.5, 'rgb(0, 0, 255)'],
    ['#808080', 0.8, 'rgb(204, 204, 204)'],
    ['#005a9c', 156 / 510, 'rgb(0, 90, 156)'],
  ])('%s at %s is %s', (hex, light, want) => {
    expect(withLightness(hex, light)).toBe(want);
  });
});

const folder = (name: string, value: number, kids: number[] = []): TreeTile => ({
  name,
  value,
  ...(kids.length ? { children: kids.map((v, i) => ({ name: `${name}/${i}`, value: v })) } : {}),
});

describe('treemapCells', () => {
  const treemapCells = (...a: Parameters<typeof layout>) => cellList(layout(...a));
  const palette = ['#ff0000', '#00ff00', '#0000ff'];

  it('folders largest first take the palette in turn, round again past its end; zero sizes are left out', () => {
    const cells = treemapCells([folder('c', 20), folder('a', 40), folder('none', 0), folder('d', 10), folder('b', 30)], 400, 200, palette);
    expect(cells.map((c) => [c.name, c.fill])).toEqual([
      ['a', '#ff0000'],
      ['b', '#00ff00'],
      ['c', '#0000ff'],
      ['d', '#ff0000'],
    ]);
    // Sizes keep their order in area, and everything lies in the box.
    const areas = cells.map(area);
    expect([...areas].sort((x, y) => y - x)).toEqual(areas);
    for (const c of cells) expect(inside(c, { x: 0, y: 0, w: 400, h: 200 })).toBe(true);
  });

  it("a folder with tiles is their frame; its tiles lie inside it in its colour, the largest the lightest", () => {
    const cells = treemapCells([folder('big', 100, [10, 40, 20]), folder('file', 50)], 300, 150, palette);
    const big = cells.find((c) => c.name === 'big')!;
    expect(big.fill).toBeNull();
    const tiles = cells.filter((c) => c.depth === 2);
    expect(tiles.map((c) => [c.name, c.fill])).toEqual([
      ['big/1', withLightness('#ff0000', 0.6)],
      ['big/2', withLightness('#ff0000', 0.35 + 0.25 / 3)],
      ['big/0', withLightness('#ff0000', 0.35)],
    ]);
    for (const t of tiles) {
      expect(inside(t, big)).toBe(true);
      // The frame shows around each tile's colour.
      expect(t.x).toBeGreaterThan(big.x);
      expect(t.y).toBeGreaterThan(big.y);
    }
    expect(cells.find((c) => c.name === 'file')!.fill).toBe('#00ff00');
  });

  it('tiles of a folder all of one size take the middle lightness', () => {
    const cells = treemapCells([folder('same', 9, [3, 3, 3])], 200, 100, palette);
    expect(new Set(cells.filter((c) => c.depth === 2).map((c) => c.fill))).toEqual(new Set([withLightness('#ff0000', 0.475)]));
  });

  it('tiles too small to see are left out, and an empty box draws nothing', () => {
    const cells = treemapCells([folder('huge', 1e9), folder('speck', 1)], 300, 100, palette);
    expect(cells.map((c) => c.name)).toEqual(['huge']);
    expect(treemapCells([folder('a', 5)], 0, 100, palette)).toEqual([]);
  });

  it('cellAt finds the tile under the point, the folder in the frame between its tiles, nothing outside', () => {
    const laid = layout([folder('left', 50, [25, 25]), folder('right', 50)], 200, 100, palette);
    const cells = cellList(laid);
    const left = cells.find((c) => c.name === 'left')!;
    const [t0] = cells.filter((c) => c.depth === 2);
    const nameAt = (x: number, y: number) => laid.names[cellAt(laid, x, y)] ?? null;
    expect(nameAt(t0.x + 1, t0.y + 1)).toBe(t0.name);
    expect(nameAt(left.x + 0.5, left.y + 0.5)).toBe('left');
    expect(nameAt(199.9, 50)).toBeNull();
    expect(nameAt(-1, 50)).toBeNull();
  });
});

describe('labelLines', () => {
  const measure = (t: string) => t.length * 6; // 6 px a character
  const pad = 2 * 5;
  it.each<[string, string[], number, number, string[]]>([
    ['both lines fit', ['photos', '1.2 GB'], 100, 60, ['photos', '1.2 GB']],
    ['too narrow: cut with "..."', ['holidays', '1.2 GB'], pad + 6 * 6, 60, ['hol...', '1.2 GB']],
    ['no room for "...": as many characters as fit', ['holidays', '1.2 GB'], pad + 6 * 3, 60, ['hol', '1.2']],
    ['not one character fits', ['holidays', '1.2 GB'], pad + 5, 60, []],
    ['only room for one line', ['photos', '1.2 GB'], 100, pad + 12, ['photos']],
    ['not even one line', ['photos', '1.2 GB'], 100, pad + 11, []],
  ])('%s', (_name, lines, w, h, want) => {
    expect(labelLines(lines, w, h, measure)).toEqual(want);
  });
});

describe('label ink', () => {
  it.each<[string, string, number]>([
    ['#ffffff', '#000000', 21],
    ['#777777', '#ffffff', 4.48],
    ['rgb(0, 90, 156)', '#ffffff', 7.1],
  ])('contrast of %s on %s', (a, b, want) => expect(contrastRatio(a, b)).toBeCloseTo(want, 1));

  it.each(['light', 'dark'] as const)('every %s tile label stands out at least 4.5:1', (theme) => {
    const folders = PALETTES[theme].map((_c, i) => folder(`f${i}`, 1000 - i, [400, 200, 100, 50, 25, 10, 5]));
    const cells = cellList(layout(folders, 1600, 900, PALETTES[theme])).filter((c) => c.fill !== null);
    expect(cells.length).toBeGreaterThan(PALETTES[theme].length);
    for (const c of cells) expect(contrastRatio(labelInk(c.fill!), c.fill!), `${c.name} ${c.fill}`).toBeGreaterThanOrEqual(4.5);
  });
});
