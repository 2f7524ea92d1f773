// A tile's trend redraws with each sample at the width its box last had,
// without reading the box's size at each sample: that read lays out the page
// between the sample's writes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { useUiStore } from '@/lib/store';
import type { MetricsSample } from '@/lib/types';
import { Sparkline } from './sparkline';

const sample = (cpu: number) => ({ ts: 1_000_000 + cpu * 1000, cpu, mem_used: 1, mem_total: 4 }) as unknown as MetricsSample;

let resized: ResizeObserverCallback | null = null;
let reads = 0;
let width = 200;

beforeEach(() => {
  resized = null;
  reads = 0;
  width = 200;
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(cb: ResizeObserverCallback) {
        resized = cb;
      }
      observe() {}
      disconnect() {}
    },
  );
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => {
    reads += 1;
    return width;
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const resize = (to: number) => {
  width = to;
  act(() => resized?.([{ contentRect: { width: to } } as ResizeObserverEntry], {} as ResizeObserver));
};

describe('Sparkline', () => {
  it('draws each sample at the observed width without measuring its box again', () => {
    act(() => {
      useUiStore.getState().pushMetrics(sample(10));
      useUiStore.getState().pushMetrics(sample(20));
    });
    const { container } = render(<Sparkline values={(s) => s.series.map((p) => p.cpu)} color="#005A9C" max={100} />);
    const svg = container.querySelector('svg')!;
    const line = container.querySelectorAll('path')[1];
    expect(svg.getAttribute('width')).toBe('200');
    resize(300);
    expect(svg.getAttribute('width')).toBe('300');
    const drawn = line.getAttribute('d');
    reads = 0;
    for (const cpu of [30, 40, 50]) act(() => useUiStore.getState().pushMetrics(sample(cpu)));
    expect(line.getAttribute('d')).not.toBe(drawn);
    expect(svg.getAttribute('width')).toBe('300');
    expect(reads).toBe(0);
  });

  it('writes nothing into the drawing when a sample leaves the trend as it was', () => {
    act(() => {
      useUiStore.getState().pushMetrics(sample(10));
      useUiStore.getState().pushMetrics(sample(20));
    });
    // A trend that reads the same whatever the sample: every draw makes the same paths.
    const { container } = render(<Sparkline values={(s) => s.series.slice(0, 2).map((p) => p.cpu)} color="#005A9C" max={100} />);
    const svg = container.querySelector('svg')!;
    const written: string[] = [];
    const watch = new MutationObserver((records) => records.forEach((r) => written.push(`${(r.target as Element).tagName} ${r.attributeName}`)));
    watch.observe(svg, { attributes: true, subtree: true });
    for (const cpu of [30, 40]) act(() => useUiStore.getState().pushMetrics(sample(cpu)));
    resize(200);
    const records = watch.takeRecords().map((r) => `${(r.target as Element).tagName} ${r.attributeName}`);
    watch.disconnect();
    expect([...written, ...records]).toEqual([]);
    expect(container.querySelectorAll('path')[1].getAttribute('d')).not.toBe('');
  });
});
