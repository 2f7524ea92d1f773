import * as React from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import {
  createQueryClient,
  isStale,
  queryKeyOf,
  refreshIntervalMs,
  splitReply,
  useInvalidate,
  useModuleQuery,
  type ModuleQueryOptions,
} from './query';
import { useUiStore } from './store';
import { QueryView } from '@/components/query-view';
import { envelope, largestFiles } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';

function wrapper(client: QueryClient) {
  return ({ children }: { children: React.ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
}

function Probe({ name, args, options }: { name: string; args?: unknown; options?: ModuleQueryOptions }) {
  const q = useModuleQuery<unknown>(name, args, options);
  return (
    <QueryView q={q} emptyText="Nothing here">
      {(d) => <pre data-testid="data">{JSON.stringify(d)}</pre>}
    </QueryView>
  );
}

function renderProbe(client: QueryClient, ...probes: React.ComponentProps<typeof Probe>[]) {
  return render(
    <QueryClientProvider client={client}>
      {probes.map((p, i) => (
        <Probe key={i} {...p} />
      ))}
    </QueryClientProvider>,
  );
}

describe('retry rule', () => {
  it.each<[string, number]>([
    ['invalid_input', 1],
    ['permission_required', 1],
    ['missing_dependency', 1],
    ['not_available', 1],
    ['command_failed', 2],
    ['timeout', 2],
  ])('a %s failure is fetched %i time(s) before the error shows', async (code, attempts) => {
    const bridge = installMockBridge({ queries: { 'storage.smart': new Reject({ code, message: `failed: ${code}` }) } });
    renderProbe(createQueryClient(), { name: 'storage.smart' });
    expect(await screen.findByText(`failed: ${code}`, {}, { timeout: 3000 })).toBeInTheDocument();
    expect(bridge.queryCalls('storage.smart')).toHaveLength(attempts);
  });

  it('a manual Retry starts a new fetch', async () => {
    let fail = true;
    const bridge = installMockBridge({
      queries: {
        'system.overview': () => (fail ? new Reject({ code: 'invalid_input', message: 'bad' }) : envelope({ host: 'pc' })),
      },
    });
    renderProbe(createQueryClient(), { name: 'system.overview' });
    const retry = await screen.findByRole('button', { name: 'Retry' });
    fail = false;
    act(() => retry.click());
    expect(await screen.findByTestId('data')).toHaveTextContent('{"host":"pc"}');
    expect(bridge.queryCalls('system.overview')).toHaveLength(2);
  });
});

describe('cache keys', () => {
  it('shares one entry whatever the order of the argument keys', async () => {
    const bridge = installMockBridge({ queries: { 'storage.largest': largestFiles } });
    renderProbe(
      createQueryClient(),
      { name: 'storage.largest', args: { path: '/home/ana', limit: 20 } },
      { name: 'storage.largest', args: { limit: 20, path: '/home/ana' } },
    );
    await waitFor(() => expect(screen.getAllByTestId('data')).toHaveLength(2));
    expect(bridge.queryCalls('storage.largest')).toHaveLength(1);
  });

  it('keeps different values apart and treats no arguments as null', async () => {
    const bridge = installMockBridge({ queries: { 'storage.largest': largestFiles } });
    renderProbe(
      createQueryClient(),
      { name: 'storage.largest', args: { path: '/home/ana', limit: 20 } },
      { name: 'storage.largest', args: { path: '/home/ana', limit: 50 } },
      { name: 'storage.largest' },
    );
    await waitFor(() => expect(screen.getAllByTestId('data')).toHaveLength(3));
    expect(bridge.queryCalls('storage.largest')).toHaveLength(3);
    expect(queryKeyOf('x')).toEqual(['x', null]);
  });
});

describe('splitting the reply', () => {
  it.each<[string, unknown, unknown, unknown, string | null]>([
    ['an envelope', envelope([1]), [1], { status: 'available' }, '2025-03-01T10:00:00+01:00'],
    ['an envelope with null data', envelope(null, 'unsupported', 'No battery'), null, { status: 'unsupported', reason: 'No battery' }, '2025-03-01T10:00:00+01:00'],
    ['a bare object', { host: 'pc' }, { host: 'pc' }, { status: 'available' }, '1970-01-01T00:00:01.000Z'],
    ['a bare array', [1, 2], [1, 2], { status: 'available' }, '1970-01-01T00:00:01.000Z'],
    ['a bare 0', 0, 0, null, '1970-01-01T00:00:01.000Z'],
  ])('%s', (_label, reply, data, availability, collectedAt) => {
    expect(splitReply(reply, 1000)).toEqual({ data, availability, collectedAt });
  });

  it('has nothing before a fetch', () => {
    expect(splitReply(undefined, 0)).toEqual({ data: undefined, availability: null, collectedAt: null });
  });
});

describe('refresh interval and staleness', () => {
  it.each<[number | false | undefined, unknown, number]>([
    [10, 30, 10_000],
    [undefined, 30, 30_000],
    [undefined, undefined, 15_000],
    [undefined, null, 15_000],
    [undefined, 'soon', 15_000],
    [undefined, 0, 0],
    [undefined, -5, 0],
    [false, 30, 0],
    [0, 30, 0],
    [-10, 30, 0],
  ])('refresh %j with preference %j gives %i ms', (refresh, prefs, ms) => {
    expect(refreshIntervalMs(refresh, prefs)).toBe(ms);
  });

  it.each<[number, number, number, boolean]>([
    [1000, 10_000, 1000 + 30_000, false],
    [1000, 10_000, 1000 + 30_001, true],
    [1000, 0, 1e12, false],
    [0, 10_000, 1e12, false],
  ])('fetched at %i with interval %i is stale at %i: %s', (at, interval, now, stale) => {
    expect(isStale(at, interval, now)).toBe(stale);
  });
});

describe('polling', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  async function pollCount(options: ModuleQueryOptions, advanceMs: number) {
    vi.useFakeTimers();
    const bridge = installMockBridge({ queries: { 'metrics.live': envelope({ cpu: 1 }) } });
    const { unmount } = renderHook(() => useModuleQuery('metrics.live', null, options), {
      wrapper: wrapper(createQueryClient()),
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(advanceMs));
    unmount();
    return bridge.queryCalls('metrics.live').length;
  }

  it('a live query with refresh 10 polls every 10 seconds', async () => {
    expect(await pollCount({ live: true, refresh: 10 }, 30_000)).toBe(4);
  });

  it('a live query without refresh follows the preferences, else 15 seconds', async () => {
    expect(await pollCount({ live: true }, 30_000)).toBe(3);
    vi.useRealTimers();
    useUiStore.getState().setPrefs({ refresh_secs: 5 });
    expect(await pollCount({ live: true }, 30_000)).toBe(7);
  });

  it('does not poll with refresh false or without live', async () => {
    expect(await pollCount({ live: true, refresh: false }, 60_000)).toBe(1);
    vi.useRealTimers();
    expect(await pollCount({ refresh: 10 }, 60_000)).toBe(1);
    vi.useRealTimers();
    expect(await pollCount({ live: true, refresh: -10 }, 60_000)).toBe(1);
    vi.useRealTimers();
    useUiStore.getState().setPrefs({ refresh_secs: 0 });
    expect(await pollCount({ live: true }, 60_000)).toBe(1);
  });

  it('marks data stale after three missed intervals', async () => {
    vi.useFakeTimers();
    installMockBridge({ queries: { 'storage.usage': envelope([]) } });
    const { result, rerender } = renderHook(() => useModuleQuery('storage.usage', null, { refresh: 10 }), {
      wrapper: wrapper(createQueryClient()),
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.isSuccess).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    rerender();
    expect(result.current.stale).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    rerender();
    expect(result.current.stale).toBe(true);
  });
});

describe('invalidation', () => {
  it('refetches every in-use entry of one name, whatever its arguments, or everything', async () => {
    const bridge = installMockBridge({ queries: { 'alerts.list': envelope([]), 'system.overview': envelope({}) } });
    const client = createQueryClient();
    const { result } = renderHook(
      () => {
        useModuleQuery('alerts.list', { limit: 10 });
        useModuleQuery('alerts.list', { limit: 50 });
        useModuleQuery('system.overview');
        return useInvalidate();
      },
      { wrapper: wrapper(client) },
    );
    await waitFor(() => expect(bridge.invoke).toHaveBeenCalledTimes(3));
    await act(() => result.current('alerts.list'));
    expect(bridge.queryCalls('alerts.list')).toHaveLength(4);
    expect(bridge.queryCalls('system.overview')).toHaveLength(1);
    await act(() => result.current());
    expect(bridge.queryCalls('alerts.list')).toHaveLength(6);
    expect(bridge.queryCalls('system.overview')).toHaveLength(2);
  });
});

describe('QueryView', () => {
  it.each<[string, unknown, string[], string[]]>([
    ['a bare value shows as data', { host: 'pc' }, ['{"host":"pc"}'], ['Partially available']],
    [
      'unavailable with null data shows only the reason',
      envelope(null, 'unsupported', 'No battery in this machine'),
      ['Not available on this system', 'No battery in this machine'],
      ['Nothing here'],
    ],
    [
      'partial data shows the banner above it',
      envelope(['sda'], 'partial', 'Stopped at the time budget'),
      ['Partially available', 'Stopped at the time budget', '["sda"]'],
      [],
    ],
    ['a non-available status without reason has no banner', envelope(['sda'], 'partial'), ['["sda"]'], ['Partially available']],
    ['an empty array is empty', envelope([]), ['Nothing here'], []],
    ['0 is data', envelope(0), ['0'], ['Nothing here']],
    ['an empty object is data', envelope({}), ['{}'], ['Nothing here']],
  ])('%s', async (_label, reply, shown, hidden) => {
    installMockBridge({ queries: { 'power.battery': reply } });
    renderProbe(createQueryClient(), { name: 'power.battery' });
    for (const text of shown) expect(await screen.findByText(text)).toBeInTheDocument();
    for (const text of hidden) expect(screen.queryByText(text)).not.toBeInTheDocument();
  });

  it('shows a loading surface first and the empty state for a disabled query', async () => {
    installMockBridge({ queries: { 'power.battery': envelope([1]) } });
    renderProbe(createQueryClient(), { name: 'power.battery' }, { name: 'power.profiles', options: { enabled: false } });
    expect(screen.getByRole('region', { name: 'Loading' })).toHaveClass('surface');
    expect(screen.getByText('Nothing here')).toBeInTheDocument();
    expect(await screen.findByTestId('data')).toHaveTextContent('[1]');
  });

  it('shows the preview message in the unsupported style outside the desktop', async () => {
    renderProbe(createQueryClient(), { name: 'system.overview' });
    const title = await screen.findByText('Running outside the desktop app — no system access.');
    expect(title.closest('[role=status]')).toHaveAttribute('data-status', 'unsupported');
    expect(screen.getByRole('button', { name: 'Retry' })).toBeInTheDocument();
  });
});
