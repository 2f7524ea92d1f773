// The Activity tab's disk tiles take each live sample in place: their figures
// change without a render of the tab (whose process table would render too),
// and the tiles render when the disks change.
import * as React from 'react';
import { describe, expect, it } from 'vitest';
import { act, screen } from '@testing-library/react';
import { useUiStore } from '@/lib/store';
import type { MetricsSample } from '@/lib/types';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { ActivityTab } from './activity';

const sample = (disks: { name: string; util: number; read_bps: number; write_bps: number }[]) =>
  ({ ts: Date.now(), cpu: 1, per_core: [], disks }) as unknown as MetricsSample;

describe('Storage activity', () => {
  it('rewrites the disk figures of a sample without a render, and renders when a disk comes', async () => {
    installMockBridge({ queries: { 'processes.top': envelope({ disk: [] }) } });
    act(() => useUiStore.getState().pushMetrics(sample([{ name: 'vda', util: 5, read_bps: 1024, write_bps: 0 }])));
    let commits = 0;
    renderWithClient(
      <React.Profiler id="tab" onRender={() => (commits += 1)}>
        <ActivityTab />
      </React.Profiler>,
    );
    expect(await screen.findByText('5% busy')).toBeInTheDocument();
    const sub = screen.getByText(/^R .* · W /);
    await act(async () => {});
    commits = 0;

    act(() => useUiStore.getState().pushMetrics(sample([{ name: 'vda', util: 42, read_bps: 2048, write_bps: 4096 }])));
    expect(commits).toBe(0);
    expect(screen.getByText('42% busy')).toBeInTheDocument();
    expect(sub.textContent).not.toBe('');
    expect(sub).toHaveAttribute('title', sub.textContent);
    expect(sub.textContent).toMatch(/^R 2(\.0)? KB\/s · W 4(\.0)? KB\/s$/);

    act(() =>
      useUiStore.getState().pushMetrics(
        sample([
          { name: 'vda', util: 43, read_bps: 0, write_bps: 0 },
          { name: 'vdb', util: 7, read_bps: 0, write_bps: 0 },
        ]),
      ),
    );
    expect(commits).toBeGreaterThan(0);
    expect(screen.getByText('vdb')).toBeInTheDocument();
    expect(screen.getByText('7% busy')).toBeInTheDocument();
    expect(screen.getByText('43% busy')).toBeInTheDocument();
  });
});
