// The folder analyzer's treemap as plain rectangles: a squarified layout of
// the folders and their first files, their colours and the label lines that
// fit a tile. Pure, so it is tested without a canvas; treemap.tsx draws it.
import type { TreeTile } from './model';

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface TreemapCell extends Rect {
  name: string;
  value: number;
  /** 1 for a folder of the scanned one, 2 for a tile inside it. */
  depth: number;
  /** The tile's colour; null for a folder drawn as the frame of its own tiles. */
  fill: string | null;
}

/** Widest long side over short side a row may reach before a new row starts (the golden ratio). */
const SQUARE_RATIO = 0.5 * (1 + Math.sqrt(5));
/** Tiles under this many square pixels are left out. */
const VISIBLE_MIN = 10;
/** Frame and gap widths: around and between the folders, inside a folder, around a tile's colour. */
const OUTER = { border: 2, gap: 2 };
const INNER = { border: 1, gap: 1 };
const TILE_BORDER = 1;
/** Lightness of a folder's tiles, from its smallest to its largest. */
const LIGHTNESS: [number, number] = [0.35, 0.6];

/** The worst aspect ratio of a row of areas (largest `max`, smallest `min`, total `sum`) laid along a side of `side` pixels. */
function worst(max: number, min: number, sum: number, side: number): number {
  if (sum === 0) return Infinity;
  const f = side * side * SQUARE_RATIO;
  const s2 = sum * sum;
  return Math.max((f * max) / s2, s2 / (f * min));
}

/**
 * Rectangles for `values` (largest first) filling `rect`, each given an area
 * in proportion to its value; each is shrunk by half a `gap` on every side.
 * A value of 0 gets an empty rectangle.
 */
export function squarify(values: readonly number[], rect: Rect, gap = 0): Rect[] {
  const out: Rect[] = values.map(() => ({ x: rect.x, y: rect.y, w: 0, h: 0 }));
  const sum = values.reduce((s, v) => s + (v > 0 ? v : 0), 0);
  if (sum <= 0 || rect.w <= 0 || rect.h <= 0) return out;
  const scale = (rect.w * rect.h) / sum;
  const areas = values.map((v) => (v > 0 ? v * scale : 0));
  const free = { ...rect };
  const half = gap / 2;
  // Lays the row along the free rectangle's shorter side and takes its strip off.
  const place = (row: number[], rowArea: number, last: boolean) => {
    const across = free.w <= free.h; // the row runs along the width
    const side = across ? free.w : free.h;
    let depth = side > 0 ? rowArea / side : 0;
    const room = across ? free.h : free.w;
    if (last || depth > room) depth = room;
    let at = across ? free.x : free.y;
    const end = at + side;
    row.forEach((i, k) => {
      const step = depth > 0 ? areas[i] / depth : 0;
      const length = k === row.length - 1 || end - at < step ? end - at : step;
      const w0 = Math.max(length - 2 * half, 0);
      const h0 = Math.max(depth - 2 * half, 0);
      const along = at + Math.min(half, w0 / 2);
      const off = (across ? free.y : free.x) + Math.min(half, h0 / 2);
      out[i] = across ? { x: along, y: off, w: w0, h: h0 } : { x: off, y: along, w: h0, h: w0 };
      at += length;
    });
    if (across) {
      free.y += depth;
      free.h -= depth;
    } else {
      free.x += depth;
      free.w -= depth;
    }
  };
  let row: number[] = [];
  let rowArea = 0;
  // The row's largest and smallest areas, kept as it grows.
  let rowMax = 0;
  let rowMin = Infinity;
  let best = Infinity;
  const order = areas.map((_, i) => i).filter((i) => areas[i] > 0);
  for (let k = 0; k < order.length; ) {
    const i = order[k];
    const a = areas[i];
    const side = Math.min(free.w, free.h);
    const score = worst(Math.max(rowMax, a), Math.min(rowMin, a), rowArea + a, side);
    if (score <= best) {
      row.push(i);
      rowArea += a;
      rowMax = Math.max(rowMax, a);
      rowMin = Math.min(rowMin, a);
      best = score;
      k++;
    } else {
      place(row, rowArea, false);
      row = [];
      rowArea = 0;
      rowMax = 0;
      rowMin = Infinity;
      best = Infinity;
    }
  }
  if (row.length > 0) place(row, rowArea, true);
  return out;
}

/** Hue, saturation and lightness (each 0–1) of a `#rrggbb` colour. */
type Hsl = readonly [number, number, number];

function hslOf(hex: string): Hsl {
  const n = parseInt(hex.slice(1), 16);
  const r = ((n >> 16) & 255) / 255;
  const g = ((n >> 8) & 255) / 255;
  const b = (n & 255) / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
  else if (max === g) h = ((b - r) / d + 2) / 6;
  else h = ((r - g) / d + 4) / 6;
  return [h, s, l];
}

function channel(p: number, q: number, t: number): number {
  const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
  if (u < 1 / 6) return p + (q - p) * 6 * u;
  if (u < 1 / 2) return q;
  if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
  return p;
}

/** The colour of `hsl` with its lightness set to `light` (0–1), as `rgb(r, g, b)`. */
function rgbAt([h, s]: Hsl, light: number): string {
  const q = light < 0.5 ? light * (1 + s) : light + s - light * s;
  const p = 2 * light - q;
  return `rgb(${Math.round(channel(p, q, h + 1 / 3) * 255)}, ${Math.round(channel(p, q, h) * 255)}, ${Math.round(channel(p, q, h - 1 / 3) * 255)})`;
}

/** `#rrggbb` with its HSL lightness set to `light` (0–1), as `rgb(r, g, b)`. */
export function withLightness(hex: string, light: number): string {
  return rgbAt(hslOf(hex), light);
}

const inset = (r: Rect, by: number): Rect => {
  const dx = Math.min(by, r.w / 2);
  const dy = Math.min(by, r.h / 2);
  return { x: r.x + dx, y: r.y + dy, w: r.w - 2 * dx, h: r.h - 2 * dy };
};

const largestFirst = <T extends { value: number }>(list: readonly T[]): T[] => [...list].sort((a, b) => b.value - a.value);

/** Rectangles laid out inside `rect` with a frame of `border` and `gap` between them, the tiny ones left out. */
function layoutLevel<T extends { value: number }>(list: readonly T[], rect: Rect, { border, gap }: { border: number; gap: number }) {
  const inner = inset(rect, border - gap / 2);
  const rects = squarify(
    list.map((t) => t.value),
    inner,
    gap,
  );
  const area = inner.w * inner.h;
  const sum = list.reduce((s, t) => s + t.value, 0);
  return list.map((tile, i) => ({ tile, rect: rects[i], shown: sum > 0 && (tile.value / sum) * area >= VISIBLE_MIN && rects[i].w > 0 && rects[i].h > 0 }));
}

/**
 * The cells to draw in a `width` × `height` box, folders before their tiles:
 * folder i takes colour i of `palette` (round again past its end); a folder's
 * tiles take its colour, lighter the larger they are. A folder with
 * tiles is a frame (no fill) and a tile's colour sits one pixel inside its
 * cell, so the frame shows between them.
 */
export function treemapCells(tiles: readonly TreeTile[], width: number, height: number, palette: readonly string[]): TreemapCell[] {
  const out: TreemapCell[] = [];
  const top = largestFirst(tiles.filter((t) => t.value > 0));
  // Cells are built member by member: spreading a rectangle into each of a
  // thousand cells cost more than the whole layout.
  const cell = (r: Rect, name: string, value: number, depth: number, fill: string | null): TreemapCell => ({ x: r.x, y: r.y, w: r.w, h: r.h, name, value, depth, fill });
  layoutLevel(top, { x: 0, y: 0, w: width, h: height }, OUTER).forEach(({ tile, rect, shown }, i) => {
    if (!shown) return;
    const colour = palette[i % palette.length];
    const kids = largestFirst((tile.children ?? []).filter((k) => k.value > 0));
    if (kids.length === 0) {
      out.push(cell(inset(rect, TILE_BORDER), tile.name, tile.value, 1, colour));
      return;
    }
    out.push(cell(rect, tile.name, tile.value, 1, null));
    const lo = kids[kids.length - 1].value;
    const hi = kids[0].value;
    const hsl = hslOf(colour);
    for (const { tile: kid, rect: r, shown: seen } of layoutLevel(kids, rect, INNER)) {
      if (!seen) continue;
      const light = hi === lo ? (LIGHTNESS[0] + LIGHTNESS[1]) / 2 : LIGHTNESS[0] + ((kid.value - lo) / (hi - lo)) * (LIGHTNESS[1] - LIGHTNESS[0]);
      out.push(cell(inset(r, TILE_BORDER), kid.name, kid.value, 2, rgbAt(hsl, light)));
    }
  });
  return out;
}

/** The innermost cell under the point, or null. Cells come folders first, so the last hit is the innermost. */
export function cellAt(cells: readonly TreemapCell[], x: number, y: number): TreemapCell | null {
  for (let i = cells.length - 1; i >= 0; i--) {
    const c = cells[i];
    if (x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h) return c;
  }
  return null;
}

/** The label's padding inside a tile and its line height, in pixels. */
export const LABEL_PAD = 5;
export const LINE_HEIGHT = 12;
const ELLIPSIS = '...';

/** The longest start of `text` that fits `width` with `tail` after it (found by halving), or null. */
function fitted(text: string, tail: string, width: number, measure: (text: string) => number): string | null {
  let lo = 0;
  let hi = text.length - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (measure(text.slice(0, mid) + tail) <= width) lo = mid;
    else hi = mid - 1;
  }
  return lo > 0 && measure(text.slice(0, lo) + tail) <= width ? text.slice(0, lo) + tail : null;
}

/**
 * The label lines that fit a `w` × `h` tile: each line cut to the width with
 * "...", or without it where not even one character and "..." fit (a line
 * with no character left is dropped, and those after it), and no more lines
 * than the height holds.
 */
export function labelLines(lines: readonly string[], w: number, h: number, measure: (text: string) => number): string[] {
  const width = w - 2 * LABEL_PAD;
  const rows = Math.floor((h - 2 * LABEL_PAD) / LINE_HEIGHT);
  const out: string[] = [];
  for (const line of lines.slice(0, Math.max(rows, 0))) {
    const shown = measure(line) <= width ? line : (fitted(line, ELLIPSIS, width, measure) ?? fitted(line, '', width, measure));
    if (shown === null) break;
    out.push(shown);
  }
  return out;
}
