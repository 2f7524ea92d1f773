import * as React from 'react';
import { sparklinePaths } from './sparkline-path';

/** A tile's trend: a smoothed line over a fading area, drawn as SVG sized to its box. */
export function Sparkline({ values, color, max }: { values: (number | null)[]; color: string; max?: number }) {
  const box = React.useRef<HTMLDivElement>(null);
  const [width, setWidth] = React.useState(0);
  const gradient = React.useId();
  React.useEffect(() => {
    const el = box.current;
    if (!el) return;
    setWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const height = 48;
  const paths = React.useMemo(() => (width > 0 ? sparklinePaths(values, width, height, max) : null), [values, width, max]);
  return (
    <div ref={box} role="img" aria-label="Trend" className="w-full" style={{ height }}>
      {paths && (
        <svg width={width} height={height} className="block overflow-visible" aria-hidden>
          <defs>
            <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stopColor={color} stopOpacity={0x55 / 255} />
              <stop offset="1" stopColor={color} stopOpacity={0} />
            </linearGradient>
          </defs>
          <path d={paths.area} fill={`url(#${gradient})`} />
          <path d={paths.line} fill="none" stroke={color} strokeWidth={2} strokeLinejoin="bevel" />
        </svg>
      )}
    </div>
  );
}
