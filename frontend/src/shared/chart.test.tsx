import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, waitFor } from '@testing-library/react';
import { fakeCharts as instances } from '@/test/chartEngineMock';
import { Chart } from './chart';
import { formatBytes, formatRate } from '@/lib/format';
import { axisLabelText, PALETTES, timeSeriesOption, tooltipRow, withChartDefaults } from './chart-option';

type Obj = Record<string, unknown>;
const points = [
  { ts: 1000, cpu: 10, mem: null },
  { ts: 2000, cpu: null, mem: 5 },
  { ts: 3000, cpu: 30, mem: 6 },
];

describe('timeSeriesOption', () => {
  it('one series: no legend, points without the value left out, the area filled', () => {
    const o = timeSeriesOption(points, [{ name: 'CPU', key: 'cpu' }]);
    expect(o.legend).toBeUndefined();
    const s = (o.series as Obj[])[0];
    expect(s).toMatchObject({ type: 'line', name: 'CPU', showSymbol: false, smooth: 0.3, sampling: 'lttb', lineStyle: { width: 1.6 }, areaStyle: { opacity: 0.08 } });
    expect(s.data).toEqual([
      [1000, 10],
      [3000, 30],
    ]);
    expect(o.xAxis).toEqual({ type: 'time' });
  });

  it('two series: a legend at the top right, scaled values, no area when asked', () => {
    const o = timeSeriesOption(points, [{ name: 'CPU', key: 'cpu' }, { name: 'Memory', key: 'mem', scale: (v) => v * 2 }], { area: false });
    expect(o.legend).toEqual({ top: 4, right: 4, itemGap: 16, data: ['CPU', 'Memory'] });
    const [, mem] = o.series as Obj[];
    expect(mem.data).toEqual([
      [2000, 10],
      [3000, 12],
    ]);
    expect(mem.areaStyle).toBeUndefined();
  });

  it('a percent axis runs 0, 25, 50, 75, 100 and labels lose ".0" before a blank', () => {
    const yFmt = (v: number) => `${v.toFixed(1)} %`;
    const o = timeSeriesOption(points, [{ name: 'CPU', key: 'cpu' }], { yMax: 100, yFmt });
    expect(o.yAxis).toMatchObject({ type: 'value', min: 0, max: 100, interval: 25 });
    const label = (o.yAxis as { axisLabel: { formatter: (v: number) => string } }).axisLabel;
    expect(label.formatter(50)).toBe('50 %');
    expect(label.formatter(12.5)).toBe('12.5 %');
    expect((o.tooltip as { trigger: string; valueFormatter: (v: number) => string }).valueFormatter(3)).toBe('3.0 %');
    expect(axisLabelText('1.0 GB/s and 2.0 MB')).toBe('1 GB/s and 2 MB');
  });

  it('a line with no points has no legend entry', () => {
    const o = timeSeriesOption(points, [{ name: 'CPU %', key: 'cpu' }, { name: 'Temp °C', key: 'temp' }]);
    expect(o.legend).toBeUndefined();
    const both = timeSeriesOption([...points, { ts: 4000, cpu: 1, temp: 50 }, { ts: 5000, cpu: 2, temp: 51 }], [{ name: 'CPU %', key: 'cpu' }, { name: 'Temp °C', key: 'temp' }, { name: 'Fan', key: 'fan' }]);
    expect((both.legend as Obj).data).toEqual(['CPU %', 'Temp °C']);
  });

  // Each case: the largest value, the formatter, the tick labels wanted.
  const byteAxes: [number, (v: number) => string, string[]][] = [
    [0.4, formatRate, ['0 B/s', '1 B/s']],
    [1.6, formatRate, ['0 B/s', '1 B/s', '2 B/s']],
    [900e6, formatBytes, ['0 B', '200 MB', '400 MB', '600 MB', '800 MB', '1000 MB']],
    [1.4 * 1024 ** 3, formatBytes, ['0 B', '512 MB', '1 GB', '1.5 GB']],
    [3000, formatRate, ['0 B/s', '1 KB/s', '2 KB/s', '3 KB/s']],
    [0, formatRate, ['0 B/s', '1 B/s']],
  ];
  it.each(byteAxes)('a byte axis up to %d has distinct, whole ticks', (top, fmt, want) => {
    const o = timeSeriesOption([{ ts: 1, v: top / 2 }, { ts: 2, v: top }], [{ name: 'V', key: 'v' }], { yFmt: fmt, bytes: true });
    const axis = o.yAxis as { min: number; max: number; interval: number; axisLabel: { formatter: (v: number) => string } };
    const ticks: string[] = [];
    for (let v = axis.min; v <= axis.max + 1e-9; v += axis.interval) ticks.push(axis.axisLabel.formatter(v));
    expect(ticks).toEqual(want);
  });
});

describe('tooltipRow', () => {
  it('escapes what it writes', () => {
    const html = tooltipRow({ color: '#005A9C', seriesName: '<img src=x onerror=alert(1)>' }, '5 & <b>6</b>', '"sda" \'1\'');
    expect(html).not.toContain('<img');
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).toContain('5 &amp; &lt;b&gt;6&lt;/b&gt;');
    expect(html).toContain('&quot;sda&quot; &#39;1&#39;');
    expect(html).toContain('background:#005A9C');
    const node = document.createElement('div');
    node.innerHTML = html;
    expect(node.querySelectorAll('img, b')).toHaveLength(0);
    expect(node.textContent).toContain('<img src=x onerror=alert(1)>');
  });

  it('refuses a colour that could break out of the style', () => {
    expect(tooltipRow({ color: 'red;"><script>', seriesName: 'a' }, '1')).toContain('background:currentColor');
    expect(tooltipRow({ seriesName: 'a' }, '1')).not.toContain('opacity:0.6');
  });
});

describe('house style', () => {
  it('lays the defaults under the page option; the page wins where it speaks', () => {
    const o = withChartDefaults(
      { xAxis: { type: 'time', axisLabel: { color: 'red' } }, yAxis: [{ type: 'value' }], legend: { top: 0 }, color: ['#000'] },
      true,
      true,
    );
    expect(o.color).toEqual(['#000']);
    expect(o.animation).toBe(false);
    expect(o.xAxis).toMatchObject({ type: 'time', axisTick: { show: false }, splitNumber: 4, axisLabel: { color: 'red', formatter: '{HH}:{mm}', fontSize: 11, margin: 14, hideOverlap: true } });
    expect(o.yAxis).toEqual([{ type: 'value' }]);
    expect(o.legend).toMatchObject({ top: 0, itemWidth: 10, itemHeight: 4, icon: 'roundRect' });
    expect(o.tooltip).toMatchObject({ trigger: 'axis', confine: true, backgroundColor: 'rgba(13, 26, 46, 0.96)' });
    expect(o.grid).toMatchObject({ left: 12, right: 16, top: 36, bottom: 10 });
  });

  it('takes the palette of the theme and an item tooltip when the page has its own', () => {
    const o = withChartDefaults({ tooltip: { formatter: 'x' } }, false, false);
    expect(o.color).toEqual([...PALETTES.light]);
    expect(o.animation).toBe(true);
    expect(o.tooltip).toMatchObject({ trigger: 'item', formatter: 'x', textStyle: { color: '#0f1d33' } });
    expect(o.xAxis).toBeUndefined();
  });
});

describe('Chart', () => {
  beforeEach(() => {
    instances.length = 0;
    document.documentElement.className = '';
  });

  it('is created after the first paint, once, replaces its option on change and is disposed when it goes', async () => {
    const { rerender, unmount, getByRole } = render(<Chart option={{ series: [] }} ariaLabel="CPU usage" height={180} />);
    expect(getByRole('img', { name: 'CPU usage' })).toHaveStyle({ height: '180px' });
    expect(instances).toHaveLength(0);
    await waitFor(() => expect(instances).toHaveLength(1));
    const [chart] = instances;
    expect(chart.setOption).toHaveBeenLastCalledWith(expect.objectContaining({ color: [...PALETTES.light] }), { notMerge: true });
    document.documentElement.classList.add('dark');
    rerender(<Chart option={{ series: [1] }} />);
    expect(instances).toHaveLength(1);
    expect(chart.setOption).toHaveBeenLastCalledWith(expect.objectContaining({ series: [1], color: [...PALETTES.dark] }), { notMerge: true });
    unmount();
    expect(chart.dispose).toHaveBeenCalledOnce();
  });

  it('merges an update that only brings new data, and starts over on any other change', async () => {
    const line = (data: number[], extra: Obj = {}) => ({ xAxis: { type: 'time' }, series: [{ type: 'line', name: 'CPU', data }], ...extra });
    const { rerender } = render(<Chart option={line([1])} />);
    await waitFor(() => expect(instances).toHaveLength(1));
    const [chart] = instances;
        rerender(<Chart option={line([1, 2])} />);
    expect(chart.setOption).toHaveBeenLastCalledWith(
      expect.objectContaining({ series: [expect.objectContaining({ data: [1, 2] })] }),
    );
    expect(chart.setOption.mock.lastCall).toHaveLength(1);
    for (const changed of [line([3], { legend: { top: 4 } }), line([3]), { ...line([3]), series: [{ type: 'bar', name: 'CPU', data: [3] }] }]) {
      rerender(<Chart option={changed} />);
      expect(chart.setOption).toHaveBeenLastCalledWith(expect.anything(), { notMerge: true });
    }
    // A switch of theme is a change of colours: it starts over too.
    rerender(<Chart option={line([4])} />);
    rerender(<Chart option={line([4, 5])} />);
    expect(chart.setOption.mock.lastCall).toHaveLength(1);
    document.documentElement.classList.add('dark');
    rerender(<Chart option={line([5])} />);
    expect(chart.setOption).toHaveBeenLastCalledWith(expect.objectContaining({ color: [...PALETTES.dark] }), { notMerge: true });
  });

  it('draws the newest option when it changed before the chart was made, and makes none when it goes first', async () => {
    const { rerender } = render(<Chart option={{ series: [1] }} />);
    rerender(<Chart option={{ series: [2] }} />);
    await waitFor(() => expect(instances).toHaveLength(1));
    expect(instances[0].setOption).toHaveBeenCalledOnce();
    expect(instances[0].setOption).toHaveBeenLastCalledWith(expect.objectContaining({ series: [2] }), { notMerge: true });

    instances.length = 0;
    const gone = render(<Chart option={{ series: [] }} />);
    gone.unmount();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    expect(instances).toHaveLength(0);
  });

  it('draws again in the other theme when the theme switches, without a new option', async () => {
    render(<Chart option={{ series: [{ type: 'bar', data: [1] }] }} />);
    await waitFor(() => expect(instances).toHaveLength(1));
    const [chart] = instances;
    expect(chart.setOption).toHaveBeenCalledTimes(1);
    act(() => document.documentElement.classList.add('dark'));
    await waitFor(() => expect(chart.setOption).toHaveBeenCalledTimes(2));
    expect(chart.setOption).toHaveBeenLastCalledWith(expect.objectContaining({ color: [...PALETTES.dark] }), { notMerge: true });
    // Another class is no switch of theme.
    act(() => document.documentElement.classList.add('reduce-motion'));
    await new Promise((r) => setTimeout(r, 0));
    expect(chart.setOption).toHaveBeenCalledTimes(2);
  });

  describe('out of view', () => {
    let report: ((shown: boolean) => void) | undefined;
    beforeEach(() => {
      vi.stubGlobal(
        'IntersectionObserver',
        class {
          constructor(cb: (entries: { isIntersecting: boolean }[]) => void) {
            report = (shown) => cb([{ isIntersecting: shown }]);
          }
          observe() {}
          disconnect() {}
        },
      );
    });
    afterEach(() => {
      vi.unstubAllGlobals();
      report = undefined;
    });

    it('is made only once in view, keeps the options it gets out of view and draws only the newest when it comes back', async () => {
      const line = (data: number[]) => ({ xAxis: { type: 'time' }, series: [{ type: 'line', name: 'CPU', data }] });
      const { rerender } = render(<Chart option={line([1])} />);
      await waitFor(() => expect(report).toBeDefined());
      // Below the fold: no canvas and no chart, whatever comes in.
      act(() => report?.(false));
      rerender(<Chart option={line([1, 2])} />);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      expect(instances).toHaveLength(0);
      act(() => report?.(true));
      await waitFor(() => expect(instances).toHaveLength(1));
      const [chart] = instances;
      expect(chart.setOption).toHaveBeenCalledOnce();
      expect(chart.setOption).toHaveBeenLastCalledWith(expect.objectContaining({ series: [expect.objectContaining({ data: [1, 2] })] }), { notMerge: true });
      act(() => report?.(false));
      rerender(<Chart option={line([1, 2, 3])} />);
      rerender(<Chart option={line([1, 2, 3, 4])} />);
      expect(chart.setOption).toHaveBeenCalledOnce();
      act(() => report?.(true));
      expect(chart.setOption).toHaveBeenCalledTimes(2);
      expect(chart.setOption).toHaveBeenLastCalledWith(expect.objectContaining({ series: [expect.objectContaining({ data: [1, 2, 3, 4] })] }));
      // Back in view with nothing new: nothing is drawn again, and no second chart is made.
      act(() => report?.(false));
      act(() => report?.(true));
      expect(chart.setOption).toHaveBeenCalledTimes(2);
      rerender(<Chart option={line([5])} />);
      expect(chart.setOption).toHaveBeenCalledTimes(3);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      expect(instances).toHaveLength(1);
    });
  });
});
