import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { gaugeChart, ringChart } from './chart-shapes';

// jsdom has no canvas: a context that records arcs and throws on a negative
// radius, as the browser's does.
const arcs: number[] = [];
const context = new Proxy(
  {
    arc: (_x: number, _y: number, r: number) => {
      if (r < 0) throw new DOMException('The index is not in the allowed range.', 'IndexSizeError');
      arcs.push(r);
    },
    measureText: (t: string) => ({ width: t.length * 6 }),
  } as Record<string, unknown>,
  { get: (target, key: string) => (key in target ? target[key] : () => {}), set: () => true },
);

function host(width: number, height: number): HTMLElement {
  const el = document.createElement('div');
  Object.defineProperty(el, 'clientWidth', { value: width });
  Object.defineProperty(el, 'clientHeight', { value: height });
  document.body.appendChild(el);
  return el;
}

const GAUGE = { color: ['#005A9C'], series: [{ type: 'gauge', startAngle: 200, endAngle: -20, progress: { show: true, width: 12 }, axisLine: { lineStyle: { width: 12 } }, data: [{ value: 72 }] }] };
const RING = { color: ['#005A9C', '#60C1E5'], series: [{ type: 'pie', radius: ['40%', '70%'], data: [{ name: 'a', value: 1 }, { name: 'b', value: 3 }] }] };

describe('rings and the gauge', () => {
  beforeEach(() => {
    arcs.length = 0;
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as unknown as CanvasRenderingContext2D);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it.each([
    ['gauge', gaugeChart, GAUGE],
    ['ring', ringChart, RING],
  ] as const)('the %s draws in a box of some size and draws nothing, without throwing, in a box of none', (_name, make, option) => {
    make(host(300, 200), option).dispose();
    expect(arcs.length).toBeGreaterThan(0);
    expect(Math.min(...arcs)).toBeGreaterThan(0);
    arcs.length = 0;
    for (const [w, h] of [
      [0, 0],
      [300, 0],
      [10, 10],
    ]) {
      expect(() => make(host(w, h), option).dispose()).not.toThrow();
    }
    expect(arcs.every((r) => r > 0)).toBe(true);
  });
});
