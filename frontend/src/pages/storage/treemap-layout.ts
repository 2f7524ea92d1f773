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

/**
 * Lays out `areas[from..to)` (all above 0, in the order given, summing to the
 * box's area) as rows in the box `x, y, w, h`, the squarified way: a row grows
 * while its worst aspect ratio does not; each rectangle is shrunk by half a
 * `gap` on every side and written as x, y, w, h at `out[4 * k]` for area k.
 * Plain loops over typed arrays: this runs once per drawing, mostly before the
 * engine has compiled it, where every callback and object counts.
 */
function squarifyInto(areas: Float64Array, from: number, to: number, x: number, y: number, w: number, h: number, gap: number, out: Float64Array): void {
  const half = gap / 2;
  let rowStart = from;
  let rowArea = 0;
  // The row's largest and smallest areas, kept as it grows.
  let rowMax = 0;
  let rowMin = Infinity;
  let best = Infinity;
  let k = from;
  while (rowStart < to) {
    let place = k >= to;
    if (!place) {
      const a = areas[k];
      // The worst ratio of the row with this area added, along the free box's shorter side.
      const side = w < h ? w : h;
      const sum = rowArea + a;
      const f = side * side * SQUARE_RATIO;
      const s2 = sum * sum;
      const hi = a > rowMax ? a : rowMax;
      const lo = a < rowMin ? a : rowMin;
      const wide = (f * hi) / s2;
      const tall = s2 / (f * lo);
      const score = sum === 0 ? Infinity : wide > tall ? wide : tall;
      // A row takes at least one area, whatever its score.
      if (score <= best || k === rowStart) {
        rowArea = sum;
        rowMax = hi;
        rowMin = lo;
        best = score;
        k++;
        continue;
      }
      place = true;
    }
    // The row goes along the free box's shorter side, and its strip is taken off.
    const last = k >= to;
    const across = w <= h;
    const side = across ? w : h;
    let depth = side > 0 ? rowArea / side : 0;
    const room = across ? h : w;
    if (last || depth > room) depth = room;
    let at = across ? x : y;
    const end = at + side;
    const base = across ? y : x;
    const h0 = depth - gap > 0 ? depth - gap : 0;
    const off = base + (half < h0 / 2 ? half : h0 / 2);
    for (let i = rowStart; i < k; i++) {
      const step = depth > 0 ? areas[i] / depth : 0;
      const length = i === k - 1 || end - at < step ? end - at : step;
      const w0 = length - gap > 0 ? length - gap : 0;
      const along = at + (half < w0 / 2 ? half : w0 / 2);
      const o = 4 * i;
      if (across) {
        out[o] = along;
        out[o + 1] = off;
        out[o + 2] = w0;
        out[o + 3] = h0;
      } else {
        out[o] = off;
        out[o + 1] = along;
        out[o + 2] = h0;
        out[o + 3] = w0;
      }
      at += length;
    }
    if (across) {
      y += depth;
      h -= depth;
    } else {
      x += depth;
      w -= depth;
    }
    rowStart = k;
    rowArea = 0;
    rowMax = 0;
    rowMin = Infinity;
    best = Infinity;
  }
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
  const shown = values.flatMap((v, i) => (v > 0 ? [i] : []));
  const areas = Float64Array.from(shown, (i) => values[i] * scale);
  const rects = new Float64Array(4 * shown.length);
  squarifyInto(areas, 0, shown.length, rect.x, rect.y, rect.w, rect.h, gap, rects);
  shown.forEach((i, k) => (out[i] = { x: rects[4 * k], y: rects[4 * k + 1], w: rects[4 * k + 2], h: rects[4 * k + 3] }));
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

/** The red, green and blue (0–255) of `#rrggbb` or `rgb(r, g, b)`; null for anything else. */
function rgbOf(colour: string): [number, number, number] | null {
  const hex = /^#([0-9a-f]{6})$/i.exec(colour);
  if (hex) {
    const n = parseInt(hex[1], 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  const rgb = /^rgb\((\d+),\s*(\d+),\s*(\d+)\)$/.exec(colour);
  return rgb ? [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])] : null;
}

/** The WCAG relative luminance of a colour (0 black to 1 white). */
function luminance(colour: string): number {
  const [r, g, b] = (rgbOf(colour) ?? [0, 0, 0]).map((c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The WCAG contrast ratio of two colours (1 to 21). */
export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The label ink for a tile: white or black, whichever stands out more (at least 4.5:1 on any colour). */
export function labelInk(fill: string): string {
  return contrastRatio('#ffffff', fill) >= contrastRatio('#000000', fill) ? '#ffffff' : '#000000';
}

/** `#rrggbb` with its HSL lightness set to `light` (0–1), as `rgb(r, g, b)`. */
export function withLightness(hex: string, light: number): string {
  return rgbAt(hslOf(hex), light);
}

/**
 * The cells to draw, folders before their tiles, as parallel lists (cell i is
 * entry i of each): a thousand small objects cost more to make than the whole
 * layout, and the drawing needs only the numbers.
 */
export interface TreemapCells {
  readonly length: number;
  /** Cell i's x, y, w and h at 4i to 4i + 3. */
  readonly rects: Float64Array;
  readonly names: readonly string[];
  readonly values: Float64Array;
  /** 1 for a folder of the scanned one, 2 for a tile inside it. */
  readonly depths: Uint8Array;
  /** The tile's colour; null for a folder drawn as the frame of its own tiles. */
  readonly fills: readonly (string | null)[];
}

/** Cell `i` as one object. */
export function cellOf(cells: TreemapCells, i: number): TreemapCell {
  const r = cells.rects;
  return { x: r[4 * i], y: r[4 * i + 1], w: r[4 * i + 2], h: r[4 * i + 3], name: cells.names[i], value: cells.values[i], depth: cells.depths[i], fill: cells.fills[i] };
}

/** Every cell as an object, in drawing order. */
export function cellList(cells: TreemapCells): TreemapCell[] {
  return Array.from({ length: cells.length }, (_, i) => cellOf(cells, i));
}

/** The tiles with a size, largest first (kept in their order when they already are). */
function largestFirst(list: readonly TreeTile[]): TreeTile[] {
  const out: TreeTile[] = [];
  let sorted = true;
  for (let i = 0; i < list.length; i++) {
    const t = list[i];
    if (!(t.value > 0)) continue;
    if (out.length > 0 && out[out.length - 1].value < t.value) sorted = false;
    out.push(t);
  }
  return sorted ? out : out.sort((a, b) => b.value - a.value);
}

/**
 * Lays out `list` (largest first, all sized) inside the box at `rect[at..at+3]`
 * with a frame of `border` and `gap` between them: rectangle k goes to
 * `rects[4k]`, and `shown[k]` tells whether it is large enough to draw.
 */
function layoutLevel(list: readonly TreeTile[], box: Float64Array, at: number, border: number, gap: number, rects: Float64Array, shown: Uint8Array): void {
  // The box inset by the frame less half a gap (each rectangle keeps half a gap around it).
  const by = border - gap / 2;
  const bw = box[at + 2];
  const bh = box[at + 3];
  const dx = by < bw / 2 ? by : bw / 2;
  const dy = by < bh / 2 ? by : bh / 2;
  const x = box[at] + dx;
  const y = box[at + 1] + dy;
  const w = bw - 2 * dx;
  const h = bh - 2 * dy;
  const n = list.length;
  let sum = 0;
  for (let i = 0; i < n; i++) sum += list[i].value;
  shown.fill(0, 0, n);
  if (!(sum > 0) || w <= 0 || h <= 0) return;
  const area = w * h;
  const scale = area / sum;
  const areas = new Float64Array(n);
  for (let i = 0; i < n; i++) areas[i] = list[i].value * scale;
  squarifyInto(areas, 0, n, x, y, w, h, gap, rects);
  for (let i = 0; i < n; i++) shown[i] = (list[i].value / sum) * area >= VISIBLE_MIN && rects[4 * i + 2] > 0 && rects[4 * i + 3] > 0 ? 1 : 0;
}

/**
 * The cells to draw in a `width` × `height` box, folders before their tiles:
 * folder i takes colour i of `palette` (round again past its end); a folder's
 * tiles take its colour, lighter the larger they are. A folder with
 * tiles is a frame (no fill) and a tile's colour sits one pixel inside its
 * cell, so the frame shows between them.
 */
export function treemapCells(tiles: readonly TreeTile[], width: number, height: number, palette: readonly string[]): TreemapCells {
  const top = largestFirst(tiles);
  const kidsOf: TreeTile[][] = [];
  let room = top.length;
  let most = 0;
  for (let i = 0; i < top.length; i++) {
    const kids = largestFirst(top[i].children ?? []);
    kidsOf.push(kids);
    room += kids.length;
    if (kids.length > most) most = kids.length;
  }
  const rects = new Float64Array(4 * room);
  const names: string[] = [];
  const values = new Float64Array(room);
  const depths = new Uint8Array(room);
  const fills: (string | null)[] = [];
  let n = 0;
  // Writes a cell, its rectangle taken from `from[at..at+3]` less `by` on each side.
  const put = (from: Float64Array, at: number, by: number, name: string, value: number, depth: number, fill: string | null) => {
    const w = from[at + 2];
    const h = from[at + 3];
    const dx = by < w / 2 ? by : w / 2;
    const dy = by < h / 2 ? by : h / 2;
    const o = 4 * n;
    rects[o] = from[at] + dx;
    rects[o + 1] = from[at + 1] + dy;
    rects[o + 2] = w - 2 * dx;
    rects[o + 3] = h - 2 * dy;
    names.push(name);
    values[n] = value;
    depths[n] = depth;
    fills.push(fill);
    n++;
  };
  const topRects = new Float64Array(4 * top.length);
  const topShown = new Uint8Array(top.length);
  layoutLevel(top, Float64Array.of(0, 0, width, height), 0, OUTER.border, OUTER.gap, topRects, topShown);
  const kidRects = new Float64Array(4 * most);
  const kidShown = new Uint8Array(most);
  for (let i = 0; i < top.length; i++) {
    if (!topShown[i]) continue;
    const tile = top[i];
    const colour = palette[i % palette.length];
    const kids = kidsOf[i];
    if (kids.length === 0) {
      put(topRects, 4 * i, TILE_BORDER, tile.name, tile.value, 1, colour);
      continue;
    }
    put(topRects, 4 * i, 0, tile.name, tile.value, 1, null);
    const lo = kids[kids.length - 1].value;
    const hi = kids[0].value;
    const hsl = hslOf(colour);
    layoutLevel(kids, topRects, 4 * i, INNER.border, INNER.gap, kidRects, kidShown);
    for (let k = 0; k < kids.length; k++) {
      if (!kidShown[k]) continue;
      const kid = kids[k];
      const light = hi === lo ? (LIGHTNESS[0] + LIGHTNESS[1]) / 2 : LIGHTNESS[0] + ((kid.value - lo) / (hi - lo)) * (LIGHTNESS[1] - LIGHTNESS[0]);
      put(kidRects, 4 * k, TILE_BORDER, kid.name, kid.value, 2, rgbAt(hsl, light));
    }
  }
  return { length: n, rects, names, values, depths, fills };
}

/** The innermost cell under the point, or -1. Cells come folders first, so the last hit is the innermost. */
export function cellAt(cells: TreemapCells, x: number, y: number): number {
  const r = cells.rects;
  for (let i = cells.length - 1; i >= 0; i--) {
    const o = 4 * i;
    if (x >= r[o] && x < r[o] + r[o + 2] && y >= r[o + 1] && y < r[o + 1] + r[o + 3]) return i;
  }
  return -1;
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
