import * as React from 'react';
import { formatBytes } from '@/lib/format';
import { PALETTES } from '@/shared/chart-option';
import type { TreeTile } from './model';
import { cellAt, LABEL_PAD, labelInk, labelLines, LINE_HEIGHT, treemapCells, type TreemapCells } from './treemap-layout';

const FONT = '11px Inter, system-ui, sans-serif';
const FRAME = '#fff';
const NO_CELLS: TreemapCells = { length: 0, rects: new Float64Array(0), names: [], values: new Float64Array(0), depths: new Uint8Array(0), fills: [] };

// Label widths in the one font the labels use, kept across drawings: tiles
// repeat names and sizes, and fitting a label measures its starts again and
// again. Bounded, as folder names come and go with each scan.
const widths = new Map<string, number>();
const WIDTHS_KEPT = 4096;

function draw(canvas: HTMLCanvasElement, cells: TreemapCells, width: number, height: number) {
  const ratio = window.devicePixelRatio || 1;
  const pw = Math.round(width * ratio);
  const ph = Math.round(height * ratio);
  // Setting a size, even the same one, makes a new bitmap: only when it changes.
  if (canvas.width !== pw) canvas.width = pw;
  if (canvas.height !== ph) canvas.height = ph;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);
  const n = cells.length;
  if (n === 0) return;
  // The white ground is the frame of every folder and tile.
  ctx.fillStyle = FRAME;
  ctx.fillRect(0, 0, width, height);
  const { rects, fills } = cells;
  let style: string | null = null;
  for (let i = 0; i < n; i++) {
    const fill = fills[i];
    if (fill === null) continue;
    if (fill !== style) {
      ctx.fillStyle = fill;
      style = fill;
    }
    const o = 4 * i;
    ctx.fillRect(rects[o], rects[o + 1], rects[o + 2], rects[o + 3]);
  }
  // Labels in white, each line centred, the block in the middle of the tile;
  // only tiles tall and wide enough for one line are looked at.
  const minH = 2 * LABEL_PAD + LINE_HEIGHT;
  let fonted = false;
  const measure = (t: string) => {
    let w = widths.get(t);
    if (w === undefined) {
      if (widths.size >= WIDTHS_KEPT) widths.clear();
      w = ctx.measureText(t).width;
      widths.set(t, w);
    }
    return w;
  };
  for (let i = 0; i < n; i++) {
    const o = 4 * i;
    const w = rects[o + 2];
    const h = rects[o + 3];
    if (h < minH || w <= 2 * LABEL_PAD || fills[i] === null) continue;
    if (!fonted) {
      ctx.font = FONT;
      ctx.textBaseline = 'middle';
      ctx.textAlign = 'center';
      fonted = true;
    }
    ctx.fillStyle = labelInk(fills[i] as string);
    const lines = labelLines([cells.names[i], formatBytes(cells.values[i])], w, h, measure);
    const x = rects[o];
    const top = rects[o + 1] + (h - lines.length * LINE_HEIGHT) / 2;
    for (let k = 0; k < lines.length; k++) ctx.fillText(lines[k], x + w / 2, top + (k + 0.5) * LINE_HEIGHT);
  }
}

interface Tip {
  name: string;
  value: number;
  x: number;
  y: number;
  /** The box's width when the tip was placed. */
  width: number;
}

/**
 * Folders and their first files as tiles sized by their share, on one canvas;
 * hovering a tile shows its name and size. The canvas fills its box by CSS
 * and is drawn from the box's resize notice, which comes after the frame's
 * layout and before its paint: the first drawing is in the first frame, and
 * nothing reads a size before the browser has laid the page out.
 */
export function Treemap({ tiles, height = 360, ariaLabel }: { tiles: TreeTile[]; height?: number; ariaLabel: string }) {
  const box = React.useRef<HTMLDivElement>(null);
  const canvas = React.useRef<HTMLCanvasElement>(null);
  const cells = React.useRef<TreemapCells>(NO_CELLS);
  // The box's width as the last resize notice gave it; 0 until the first.
  const width = React.useRef(0);
  const [tip, setTip] = React.useState<Tip | null>(null);
  // Where the pointer rests over the canvas, if it does.
  const pointer = React.useRef<{ x: number; y: number } | null>(null);
  const tipAt = React.useCallback((x: number, y: number) => {
    const i = cellAt(cells.current, x, y);
    setTip(i < 0 ? null : { name: cells.current.names[i], value: cells.current.values[i], x, y, width: width.current });
  }, []);
  const drawn = React.useRef<{ tiles: TreeTile[]; width: number; height: number } | null>(null);

  // Draws what is shown now once its width is known, and nothing already drawn.
  const paint = React.useCallback((list: TreeTile[], h: number) => {
    const el = canvas.current;
    const w = width.current;
    if (!el || w <= 0) return;
    const last = drawn.current;
    if (last && last.tiles === list && last.width === w && last.height === h) return;
    drawn.current = { tiles: list, width: w, height: h };
    // The theme is read at each drawing, as the other charts read it at each update.
    const palette = document.documentElement.classList.contains('dark') ? PALETTES.dark : PALETTES.light;
    cells.current = treemapCells(list, w, h, palette);
    draw(el, cells.current, w, h);
    // A pointer that came before the tiles, or stays through a new drawing,
    // names the tile now under it.
    if (pointer.current) tipAt(pointer.current.x, pointer.current.y);
    else setTip(null);
  }, [tipAt]);

  const latest = React.useRef({ tiles, height });
  React.useLayoutEffect(() => {
    latest.current = { tiles, height };
    // A new scan or drill-in in a box already measured draws at once.
    paint(tiles, height);
  }, [tiles, height, paint]);

  React.useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const observer = new ResizeObserver((entries) => {
      const w = entries[entries.length - 1].contentRect.width;
      if (w === width.current) return;
      width.current = w;
      paint(latest.current.tiles, latest.current.height);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [paint]);

  const hover = (e: React.MouseEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    pointer.current = { x: e.clientX - r.left, y: e.clientY - r.top };
    tipAt(pointer.current.x, pointer.current.y);
  };
  const leave = () => {
    pointer.current = null;
    setTip(null);
  };

  return (
    <div ref={box} role="img" aria-label={ariaLabel} className="relative w-full overflow-hidden" style={{ height }}>
      <canvas ref={canvas} className="block w-full" style={{ height }} onMouseMove={hover} onMouseLeave={leave} />
      {tip && (
        <div
          className="pointer-events-none absolute min-w-[150px] rounded-[14px] border border-[rgba(15,23,42,0.10)] bg-[rgba(255,255,255,0.98)] px-[14px] py-[10px] text-[12px] text-[#0f1d33] shadow-sm backdrop-blur-[6px] dark:border-[rgba(255,255,255,0.10)] dark:bg-[rgba(13,26,46,0.96)] dark:text-[#e2e8f0]"
          // Beside the pointer, turned to the other side near the right and bottom edges.
          style={{
            left: tip.x + 12 + 180 > tip.width ? undefined : tip.x + 12,
            right: tip.x + 12 + 180 > tip.width ? tip.width - tip.x + 12 : undefined,
            top: tip.y + 12 + 60 > height ? undefined : tip.y + 12,
            bottom: tip.y + 12 + 60 > height ? height - tip.y + 12 : undefined,
          }}
        >
          <b>{tip.name}</b>
          <br />
          {formatBytes(tip.value)}
        </div>
      )}
    </div>
  );
}
