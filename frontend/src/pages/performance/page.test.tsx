// The Performance page's tabs against fixture replies.
import { describe, expect, it } from 'vitest';
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { init } from '@/test/chartEngineMock';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { useUiStore } from '@/lib/store';
import type { MetricsSample } from '@/lib/types';
import PerformancePage from './index';

// A loaded machine renders slowly: waits allow for it.
const WAIT = { timeout: 5000 };

const env = (data: unknown) => ({ _availability: { status: 'available' }, data, collected_at: '2026-12-15T09:00:00+00:00' });

async function open(tab: string, queries: Record<string, unknown>) {
  const bridge = installMockBridge({ queries });
  renderWithClient(<PerformancePage />);
  await userEvent.click(screen.getByRole('tab', { name: tab }));
  return bridge;
}

describe('Performance', { timeout: 20_000 }, () => {
  it.each<[string, MetricsSample['gpu'], string[], string | null]>([
    ['no GPU', undefined, ['CPU %'], 'No GPU information exposed'],
    ['an empty GPU list', [], ['CPU %'], 'No GPU information exposed'],
    ['a GPU without utilisation', [{ card: 'GPU0', util: null, util_supported: false, driver: 'nvidia', vram_used: null, vram_total: null }], ['CPU %'], 'Utilisation not exposed by the nvidia driver without root access'],
    ['a GPU reading', [{ card: 'card0', util: 37, util_supported: true, driver: 'amdgpu', vram_used: null, vram_total: null }], ['CPU %', 'GPU %'], null],
  ])('the CPU & GPU chart with %s', async (_name, gpu, lines, note) => {
    installMockBridge({ queries: {} });
    renderWithClient(<PerformancePage />);
    act(() => useUiStore.getState().pushMetrics({ ts: Date.now(), cpu: 12, per_core: [12], load: [0.5, 0.4, 0.3], gpu }));
    const card = (await screen.findByRole('heading', { name: 'CPU & GPU' }, WAIT)).closest('section') as HTMLElement;
    const box = within(card).getByRole('img', { name: 'CPU history' });
    // The chart is made after the first paint; its option is the one the recorder got.
    const made = () => (init.mock.calls as unknown as [Element][]).findIndex(([el]) => el === box);
    await waitFor(() => expect(made()).toBeGreaterThanOrEqual(0), WAIT);
    const chart = init.mock.results[made()].value as { setOption: { mock: { calls: [{ series: { name: string }[]; legend?: unknown }][] } } };
    const option = chart.setOption.mock.calls.at(-1)![0];
    expect(option.series.map((x) => x.name)).toEqual(lines);
    expect(option.legend !== undefined).toBe(lines.length > 1);
    if (note) expect(within(card).getByText(note)).toBeInTheDocument();
    else expect(within(card).queryByText(/GPU information|Utilisation not exposed/)).toBeNull();
  });

  it('heads the disk table with words, not keys', async () => {
    const row = { pid: 7, name: 'dd', user: 'ana', read_bps: 1024, write_bps: 2048 };
    await open('Top consumers', { 'processes.top': env({ cpu: [], memory: [], disk: [row], network: [] }) });
    const card = (await screen.findByRole('heading', { name: 'Disk-intensive' }, WAIT)).closest('section') as HTMLElement;
    const headers = within(card).getAllByRole('columnheader').map((h) => h.textContent);
    expect(headers).toEqual(['Process', 'PID', 'User', 'Write', 'Read']);
    expect(within(card).getByText('2.0 KB/s')).toBeInTheDocument();
  });

  it('tells that a baseline was recorded and starts the comparison from it', async () => {
    await open('Before/after', {
      'performance.marks': env([{ id: 'm1', label: 'Before change', ts: '2026-12-15T09:00:00+00:00' }]),
      'performance.mark': env({ id: 'm1', label: 'Before change', ts: '2026-12-15T09:00:00+00:00', samples: 60 }),
    });
    await userEvent.click(screen.getByRole('button', { name: 'Record baseline' }));
    await waitFor(() => expect(useUiStore.getState().toasts.map((t) => t.title)).toContain('Baseline recorded: Before change'), WAIT);
    expect(useUiStore.getState().toasts.at(-1)?.body).toBe('Average of 60 samples. Make your change, then compare it with “Now”.');
    expect(await screen.findByRole('combobox', { name: 'Before' }, WAIT)).toHaveTextContent('Before change');
  });

  it('shows why a baseline was not recorded', async () => {
    await open('Before/after', {
      'performance.marks': env([]),
      'performance.mark': new Reject({ code: 'internal', message: 'could not write perf-marks.json' }),
    });
    await userEvent.click(screen.getByRole('button', { name: 'Record baseline' }));
    expect(await screen.findByText('could not write perf-marks.json', undefined, WAIT)).toBeInTheDocument();
  });

  it('shows why a comparison failed', async () => {
    await open('Before/after', {
      'performance.marks': env([{ id: 'm1', label: 'Before change', ts: '2026-12-15T09:00:00+00:00' }]),
      'performance.compare': env({ error: 'mark not found' }),
    });
    await userEvent.click(await screen.findByRole('combobox', { name: 'Before' }, WAIT));
    await userEvent.click(await screen.findByRole('option', { name: /Before change/ }, WAIT));
    expect(await screen.findByText('mark not found', undefined, WAIT)).toBeInTheDocument();
  });

  it('runs the CPU benchmark once per press', async () => {
    const bridge = await open('Benchmarks', {
      'performance.benchmark_cpu': env({ single_mops: 900, multi_mops: 3600, threads: 4, scaling: 4, checksum: 1, note: 'n' }),
    });
    expect(screen.getAllByText('Not run yet')).toHaveLength(2);
    const run = screen.getByRole('button', { name: 'Run (~3 s)' });
    await userEvent.click(run);
    expect(await screen.findByText('900 Mops/s', undefined, WAIT)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Run (~3 s)' }));
    await waitFor(() => expect(bridge.queryCalls('performance.benchmark_cpu')).toHaveLength(2), WAIT);
    expect(bridge.queryCalls('performance.benchmark_cpu').map(([, a]) => a.args)).toEqual([{ k: 1 }, { k: 2 }]);
  });
});
