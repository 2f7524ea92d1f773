// A live sample updates the Dashboard's live widgets in place: their texts,
// bars and charts change without a render of the widgets' tree.
import * as React from 'react';
import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor, within } from '@testing-library/react';
import { fakeCharts } from '@/test/chartEngineMock';
import { useUiStore } from '@/lib/store';
import type { MetricsSample } from '@/lib/types';
import { WidgetGrid } from './widgets';

const sample = (cpu: number, extra: Partial<MetricsSample> = {}): MetricsSample => ({
  ts: 1_000_000 + cpu * 1000,
  cpu,
  per_core: [cpu, 95],
  freq_mhz: [2000, 2400],
  load: [0.5, 0.4, 0.3],
  mem_used: 1024 ** 3,
  mem_total: 4 * 1024 ** 3,
  mem_available: 3 * 1024 ** 3,
  swap_total: 0,
  net_rx_bps: 100,
  net_tx_bps: 50,
  disk_read_bps: 0,
  disk_write_bps: 0,
  disks: [{ name: 'vda', read_bps: 0, write_bps: 0, util: cpu }],
  ifaces: [{ name: 'eth0', rx_bps: 100, tx_bps: 50, rx_total: 1e6, tx_total: 2e5 }],
  gpu: [],
  temps: [],
  battery: null,
  ...extra,
});

const WIDGETS = ['cpu', 'memory', 'disk', 'network', 'gpu', 'temps', 'battery'].map((id, order) => ({ id, visible: true, order, size: 'normal' as const }));

describe('live widgets', () => {
  it('take a sample without a render, rewriting only what changed, and render when the shape changes', async () => {
    fakeCharts.length = 0;
    act(() => useUiStore.getState().pushMetrics(sample(10)));
    let commits = 0;
    render(
      <React.Profiler id="grid" onRender={() => (commits += 1)}>
        <WidgetGrid widgets={WIDGETS} layout="comfortable" />
      </React.Profiler>,
    );
    const cpu = screen.getByRole('region', { name: 'CPU' });
    expect(within(cpu).getByText('10%', { selector: '.text-\\[26px\\]' })).toBeInTheDocument();
    await waitFor(() => expect(fakeCharts).toHaveLength(3));
    const setOption = fakeCharts.map((c) => c.setOption.mock.calls.length);
    const bar = within(cpu).getByRole('progressbar', { name: 'Core 0' });
    const load = within(cpu).getByText('load 0.50 / 0.40 / 0.30');
    commits = 0;

    act(() => useUiStore.getState().pushMetrics(sample(42)));
    expect(commits).toBe(0);
    expect(within(cpu).getByText('42%', { selector: '.text-\\[26px\\]' })).toBeInTheDocument();
    expect(bar).toHaveAttribute('aria-valuenow', '42');
    expect(within(screen.getByRole('region', { name: 'Disk activity' })).getByRole('progressbar', { name: 'vda busy' })).toHaveAttribute('aria-valuenow', '42');
    // The same node, untouched: its text did not change.
    expect(within(cpu).getByText('load 0.50 / 0.40 / 0.30')).toBe(load);
    // Each chart took the new sample.
    expect(fakeCharts.map((c) => c.setOption.mock.calls.length)).toEqual(setOption.map((n) => n + 1));

    // A third core is a new shape: that renders.
    act(() => useUiStore.getState().pushMetrics(sample(43, { per_core: [43, 95, 7] })));
    expect(commits).toBeGreaterThan(0);
    expect(within(cpu).getAllByRole('progressbar')).toHaveLength(3);
  });
});
