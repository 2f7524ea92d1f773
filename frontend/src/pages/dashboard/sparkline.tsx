import * as React from 'react';
import { useUiStore, type UiState } from '@/lib/store';
import { useLive } from '@/shared/live';
import { sparklinePaths } from './sparkline-path';

const HEIGHT = 48;

function setIfChanged(el: Element, name: string, value: string) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

/**
 * A tile's trend: a smoothed line over a fading area, drawn as SVG sized to
 * its box. It follows the live series by itself: a sample rewrites its two
 * paths, not the tile; while the window is hidden it waits, and draws the
 * newest values as it shows again.
 */
export function Sparkline({ values, color, max }: { values: (s: UiState) => (number | null)[]; color: string; max?: number }) {
  const box = React.useRef<HTMLDivElement>(null);
  const svg = React.useRef<SVGSVGElement>(null);
  const line = React.useRef<SVGPathElement>(null);
  const area = React.useRef<SVGPathElement>(null);
  const gradient = React.useId();
  const pick = React.useRef(values);
  React.useLayoutEffect(() => {
    pick.current = values;
  });
  // The box's width as its observer last gave it: reading it from the box at
  // each sample would lay out the page in the middle of the sample's writes.
  const boxWidth = React.useRef<number | null>(null);
  const draw = React.useCallback(() => {
    const el = box.current;
    if (!el || !svg.current || !line.current || !area.current || document.hidden) return;
    const width = (boxWidth.current ??= el.clientWidth);
    const vals = pick.current(useUiStore.getState());
    const paths = width > 0 && vals.length > 1 ? sparklinePaths(vals, width, HEIGHT, max) : null;
    // Only what changed: rewriting an attribute with its own value still lays the drawing out again.
    setIfChanged(svg.current, 'width', String(width));
    const display = paths ? '' : 'none';
    if (svg.current.style.display !== display) svg.current.style.display = display;
    setIfChanged(line.current, 'd', paths?.line ?? '');
    setIfChanged(area.current, 'd', paths?.area ?? '');
  }, [max]);
  useLive((s) => s.series, draw);
  React.useEffect(() => {
    const el = box.current;
    if (!el) return;
    const observer = new ResizeObserver((entries) => {
      boxWidth.current = Math.round(entries[entries.length - 1].contentRect.width);
      draw();
    });
    observer.observe(el);
    document.addEventListener('visibilitychange', draw);
    return () => {
      observer.disconnect();
      document.removeEventListener('visibilitychange', draw);
    };
  }, [draw]);
  return (
    <div ref={box} role="img" aria-label="Trend" className="w-full" style={{ height: HEIGHT }}>
      <svg ref={svg} height={HEIGHT} className="block overflow-visible" aria-hidden style={{ display: 'none' }}>
        <defs>
          <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor={color} stopOpacity={0x55 / 255} />
            <stop offset="1" stopColor={color} stopOpacity={0} />
          </linearGradient>
        </defs>
        <path ref={area} fill={`url(#${gradient})`} />
        <path ref={line} fill="none" stroke={color} strokeWidth={2} strokeLinejoin="bevel" />
      </svg>
    </div>
  );
}
