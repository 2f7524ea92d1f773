// The time axis of a live chart in its first seconds, drawn by uPlot itself
// on a canvas that records the labels it writes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { timeSeriesOption } from './chart-option';
import { timeChart, timeRange } from './chart-time';

let texts: string[] = [];

function recordingContext(): CanvasRenderingContext2D {
  const ctx: Record<string, unknown> = {
    fillText: (t: string) => texts.push(String(t)),
    measureText: (t: string) => ({ width: String(t).length * 6 }),
    getLineDash: () => [],
  };
  return new Proxy(ctx, {
    get: (o, k: string) => (k in o ? o[k] : () => undefined),
    set: (o, k: string, v) => {
      o[k] = v;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

class FakePath {
  moveTo() {}
  lineTo() {}
  bezierCurveTo() {}
  rect() {}
  arc() {}
  closePath() {}
  addPath() {}
}

beforeEach(() => {
  texts = [];
  vi.stubGlobal('Path2D', FakePath);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => recordingContext() as unknown as ReturnType<HTMLCanvasElement['getContext']>,
  );
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(700);
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(200);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const t0 = new Date(2026, 11, 17, 22, 37, 11).getTime();
const samples = (n: number) => Array.from({ length: n }, (_v, i) => ({ ts: t0 + i * 2000, cpu: 20 + i }));
const secondsOf = (label: string) => {
  const [h, m, s] = label.split(':').map(Number);
  return new Date(2026, 11, 17, h, m, s ?? 0).getTime();
};

describe('a live chart time axis', () => {
  it.each([
    ['one sample', 1],
    ['two samples', 2],
    ['ten samples', 10],
  ])('with %s shows the minute up to the last one, each label once', async (_what, n) => {
    const host = document.createElement('div');
    document.body.append(host);
    const option = timeSeriesOption(samples(n), [{ name: 'CPU %', key: 'cpu' }, { name: 'Temp °C', key: 'temp' }], { yMax: 100 });
    const drawn = timeChart(host, option);
    // uPlot draws on the next frame.
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    const clock = texts.filter((t) => /^\d\d:\d\d(:\d\d)?$/.test(t));
    drawn.dispose();
    host.remove();
    expect(clock.length).toBeGreaterThanOrEqual(2);
    expect(new Set(clock).size).toBe(clock.length);
    const last = t0 + (n - 1) * 2000;
    for (const label of clock) {
      expect(secondsOf(label)).toBeGreaterThanOrEqual(last - 61_000);
      expect(secondsOf(label)).toBeLessThanOrEqual(last);
    }
  });
});

describe('timeRange', () => {
  it.each([
    ['no samples: the minute up to now', [], [t0 - 60_000, t0]],
    ['one sample: the minute up to it', [t0], [t0 - 60_000, t0]],
    ['twenty seconds: the minute up to the last', [t0, t0 + 20_000], [t0 - 40_000, t0 + 20_000]],
    ['an hour: the samples own span', [t0, t0 + 3_600_000], [t0, t0 + 3_600_000]],
  ])('%s', (_what, xs, span) => {
    expect(timeRange(xs, t0)).toEqual(span);
  });
});
