// A live chart's next sample is cut to the plot's width as of the last
// resize: reading the host's size at each sample lays out the page between
// the sample's writes.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { timeSeriesOption } from './chart-option';
import { timeChart } from './chart-time';

const plots: { setData: ReturnType<typeof vi.fn>; setSize: ReturnType<typeof vi.fn> }[] = [];

vi.mock('uplot', () => {
  class FakePlot {
    root = document.createElement('div');
    over = document.createElement('div');
    width: number;
    height: number;
    setData = vi.fn();
    setSize = vi.fn();
    setSeries = vi.fn();
    destroy = vi.fn();
    constructor(opts: { width: number; height: number }) {
      this.width = opts.width;
      this.height = opts.height;
      plots.push(this);
    }
    static paths = {};
    static join = (tables: unknown[]) => tables[0];
  }
  return { default: FakePlot };
});

afterEach(() => {
  plots.length = 0;
  vi.restoreAllMocks();
});

const points = (n: number) => Array.from({ length: n }, (_v, i) => ({ ts: 1_000_000 + i * 2000, cpu: i % 100 }));
const option = (n: number) => timeSeriesOption(points(n), [{ name: 'CPU %', key: 'cpu' }], {});

describe('a live time chart', () => {
  it('cuts each sample to the width of the last resize, without measuring its host again', () => {
    let width = 800;
    let reads = 0;
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => {
      reads += 1;
      return width;
    });
    const host = document.createElement('div');
    const drawn = timeChart(host, option(2000));
    width = 300;
    drawn.resize();
    reads = 0;
    drawn.update(option(2001));
    drawn.update(option(2002));
    expect(reads).toBe(0);
    // 300 px less the plot's margins and axis: about one point a pixel.
    const cut = plots[0].setData.mock.calls.at(-1)![0][0].length;
    expect(cut).toBeGreaterThan(200);
    expect(cut).toBeLessThan(300);
  });
});
