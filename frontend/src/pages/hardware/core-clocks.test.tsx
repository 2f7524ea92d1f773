// The CPU tab's per-core cells take each live sample in place: clocks and
// loads change without a render of the tab, and the grid renders when the
// number of cores changes.
import * as React from 'react';
import { describe, expect, it } from 'vitest';
import { act, screen, within } from '@testing-library/react';
import { useUiStore } from '@/lib/store';
import type { MetricsSample } from '@/lib/types';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { CpuTab } from './tabs';

const sample = (freq: number[], perCore: number[]) => ({ ts: Date.now(), cpu: 1, freq_mhz: freq, per_core: perCore }) as unknown as MetricsSample;
const cell = (i: number) => screen.getByText(`CPU ${i}`).parentElement!;

describe('Live clock speed per core', () => {
  it('rewrites the cells of a sample without a render, and renders when a core comes', async () => {
    installMockBridge({ queries: { 'hardware.cpu': envelope({ lscpu: {}, features: [], vulnerabilities: [], freq_mhz: [1000, 1000] }) } });
    act(() => useUiStore.getState().pushMetrics(sample([1200.4, 2400], [10, 90])));
    let commits = 0;
    renderWithClient(
      <React.Profiler id="tab" onRender={() => (commits += 1)}>
        <CpuTab />
      </React.Profiler>,
    );
    await screen.findByText('Live clock speed per core');
    expect(within(cell(0)).getByText('1200 MHz')).toBeInTheDocument();
    expect(within(cell(1)).getByText('90%')).toBeInTheDocument();
    await act(async () => {});
    commits = 0;

    act(() => useUiStore.getState().pushMetrics(sample([3000, 800], [55, 3])));
    expect(commits).toBe(0);
    expect(within(cell(0)).getByText('3000 MHz')).toBeInTheDocument();
    expect(within(cell(0)).getByText('55%')).toBeInTheDocument();
    expect(within(cell(1)).getByText('800 MHz')).toBeInTheDocument();

    act(() => useUiStore.getState().pushMetrics(sample([3000, 800, 1500], [55, 3, 20])));
    expect(commits).toBeGreaterThan(0);
    expect(within(cell(2)).getByText('1500 MHz')).toBeInTheDocument();
    expect(within(cell(2)).getByText('20%')).toBeInTheDocument();
  });
});
