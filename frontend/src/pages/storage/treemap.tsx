import * as React from 'react';
import { formatBytes } from '@/lib/format';
import { PALETTES } from '@/shared/chart-option';
import type { TreeTile } from './model';
import { cellAt, LABEL_PAD, labelLines, LINE_HEIGHT, treemapCells, type TreemapCell } from './treemap-layout';

const FONT = '11px Inter, system-ui, sans-serif';
const FRAME = '#fff';

function draw(canvas: HTMLCanvasElement, cells: readonly TreemapCell[], width: number, height: number) {
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);
  if (cells.length === 0) return;
  // The white ground is the frame of every folder and tile.
  ctx.fillStyle = FRAME;
  ctx.fillRect(0, 0, width, height);
  ctx.font = FONT;
  ctx.textBaseline = 'middle';
  const measure = (t: string) => ctx.measureText(t).width;
  for (const c of cells) {
    if (c.fill === null) continue;
    ctx.fillStyle = c.fill;
    ctx.fillRect(c.x, c.y, c.w, c.h);
  }
  // Labels in white, each line centred, the block in the middle of the tile.
  ctx.fillStyle = '#fff';
  ctx.textAlign = 'center';
  for (const c of cells) {
    if (c.fill === null || c.h < 2 * LABEL_PAD + LINE_HEIGHT) continue;
    const lines = labelLines([c.name, formatBytes(c.value)], c.w, c.h, measure);
    const top = c.y + (c.h - lines.length * LINE_HEIGHT) / 2;
    lines.forEach((line, i) => ctx.fillText(line, c.x + c.w / 2, top + (i + 0.5) * LINE_HEIGHT));
  }
}

interface Tip {
  name: string;
  value: number;
  x: number;
  y: number;
}

/**
 * Folders and their first files as tiles sized by their share, on one canvas;
 * hovering a tile shows its name and size. Drawn as soon as it is placed: a
 * few thousand rectangles cost well under a frame.
 */
export function Treemap({ tiles, height = 360, ariaLabel }: { tiles: TreeTile[]; height?: number; ariaLabel: string }) {
  const box = React.useRef<HTMLDivElement>(null);
  const canvas = React.useRef<HTMLCanvasElement>(null);
  const cells = React.useRef<TreemapCell[]>([]);
  const [width, setWidth] = React.useState(0);
  const [tip, setTip] = React.useState<Tip | null>(null);

  React.useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  React.useLayoutEffect(() => {
    const el = canvas.current;
    if (!el || width <= 0) return;
    // The theme is read at each drawing, as the other charts read it at each update.
    const palette = document.documentElement.classList.contains('dark') ? PALETTES.dark : PALETTES.light;
    cells.current = treemapCells(tiles, width, height, palette);
    draw(el, cells.current, width, height);
    setTip(null);
  }, [tiles, width, height]);

  const hover = (e: React.MouseEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const x = e.clientX - r.left;
    const y = e.clientY - r.top;
    const c = cellAt(cells.current, x, y);
    setTip(c === null ? null : { name: c.name, value: c.value, x, y });
  };

  return (
    <div ref={box} role="img" aria-label={ariaLabel} className="relative w-full overflow-hidden" style={{ height }}>
      <canvas ref={canvas} className="block" style={{ width, height }} onMouseMove={hover} onMouseLeave={() => setTip(null)} />
      {tip && (
        <div
          className="pointer-events-none absolute min-w-[150px] rounded-[14px] border border-[rgba(15,23,42,0.10)] bg-[rgba(255,255,255,0.98)] px-[14px] py-[10px] text-[12px] text-[#0f1d33] shadow-sm backdrop-blur-[6px] dark:border-[rgba(255,255,255,0.10)] dark:bg-[rgba(13,26,46,0.96)] dark:text-[#e2e8f0]"
          // Beside the pointer, turned to the other side near the right and bottom edges.
          style={{
            left: tip.x + 12 + 180 > width ? undefined : tip.x + 12,
            right: tip.x + 12 + 180 > width ? width - tip.x + 12 : undefined,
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
