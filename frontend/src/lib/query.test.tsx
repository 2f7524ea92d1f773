import * as React from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import { focusManager, QueryClientProvider, type QueryClient } from '@tanstack/react-query';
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
import type { QueryName } from './queries';
import { QueryView } from '@/components/query-view';
import { envelope, largestFiles } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';

function wrapper(client: QueryClient) {
  return ({ children }: { children: React.ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
}

function Probe({ name, args, options }: { name: QueryName; args?: unknown; options?: ModuleQueryOptions }) {
  // Tests of the cache itself pass argument objects of any shape.
  const q = useModuleQuery(name, args as never, options);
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
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each<[string, number]>([
    ['invalid_input', 1],
    ['permission_required', 1],
    ['missing_dependency', 1],
    ['not_available', 1],
    ['command_failed', 2],
    ['timeout', 2],
  ])('a %s failure is fetched %i time(s) before the error shows', async (code, attempts) => {
    vi.useFakeTimers();
    const bridge = installMockBridge({ queries: { 'app.diagnostics': new Reject({ code, message: `failed: ${code}` }) } });
    renderProbe(createQueryClient(), { name: 'app.diagnostics' });
    // The one retry waits the cache's back-off of 1 s.
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(bridge.queryCalls('app.diagnostics')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(20));
    expect(screen.getByText(`failed: ${code}`)).toBeInTheDocument();
    expect(bridge.queryCalls('app.diagnostics')).toHaveLength(attempts);
  });

  it('a manual Retry starts a new fetch', async () => {
    let fail = true;
    const bridge = installMockBridge({
      queries: {
        'app.first_run': () => (fail ? new Reject({ code: 'invalid_input', message: 'bad' }) : envelope({ host: 'pc' })),
      },
    });
    renderProbe(createQueryClient(), { name: 'app.first_run' });
    const retry = await screen.findByRole('button', { name: 'Retry' });
    fail = false;
    act(() => retry.click());
    expect(await screen.findByTestId('data')).toHaveTextContent('{"host":"pc"}');
    expect(bridge.queryCalls('app.first_run')).toHaveLength(2);
  });
});

describe('cache keys', () => {
  it('shares one entry whatever the order of the argument keys', async () => {
    const bridge = installMockBridge({ queries: { 'app.history': largestFiles } });
    renderProbe(
      createQueryClient(),
      { name: 'app.history', args: { path: '/home/ana', limit: 20 } },
      { name: 'app.history', args: { limit: 20, path: '/home/ana' } },
    );
    await waitFor(() => expect(screen.getAllByTestId('data')).toHaveLength(2));
    expect(bridge.queryCalls('app.history')).toHaveLength(1);
  });

  it('keeps different values apart and treats no arguments as null', async () => {
    const bridge = installMockBridge({ queries: { 'app.history': largestFiles } });
    renderProbe(
      createQueryClient(),
      { name: 'app.history', args: { path: '/home/ana', limit: 20 } },
      { name: 'app.history', args: { path: '/home/ana', limit: 50 } },
      { name: 'app.history' },
    );
    await waitFor(() => expect(screen.getAllByTestId('data')).toHaveLength(3));
    expect(bridge.queryCalls('app.history')).toHaveLength(3);
    expect(queryKeyOf('app.prefs')).toEqual(['app.prefs', null]);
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
    const bridge = installMockBridge({ queries: { 'app.capabilities': envelope({ cpu: 1 }) } });
    const { unmount } = renderHook(() => useModuleQuery('app.capabilities', null, options), {
      wrapper: wrapper(createQueryClient()),
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(advanceMs));
    unmount();
    return bridge.queryCalls('app.capabilities').length;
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
    installMockBridge({ queries: { 'app.maintenance': envelope([]) } });
    const { result, rerender } = renderHook(() => useModuleQuery('app.maintenance', null, { refresh: 10 }), {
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
    const bridge = installMockBridge({ queries: { 'app.audit': envelope([]), 'app.version': envelope({}) } });
    const client = createQueryClient();
    const { result } = renderHook(
      () => {
        useModuleQuery('app.audit', { limit: 10 });
        useModuleQuery('app.audit', { limit: 50 });
        useModuleQuery('app.version');
        return useInvalidate();
      },
      { wrapper: wrapper(client) },
    );
    await waitFor(() => expect(bridge.invoke).toHaveBeenCalledTimes(3));
    await act(() => result.current('app.audit'));
    expect(bridge.queryCalls('app.audit')).toHaveLength(4);
    expect(bridge.queryCalls('app.version')).toHaveLength(1);
    await act(() => result.current());
    expect(bridge.queryCalls('app.audit')).toHaveLength(6);
    expect(bridge.queryCalls('app.version')).toHaveLength(2);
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
    [
      'an empty list that needs rights shows only the reason',
      envelope([], 'permission_required', 'You do not have permission to read /root.'),
      ['Administrator access required', 'You do not have permission to read /root.'],
      ['Nothing here', '[]'],
    ],
    [
      'an empty object of an unsupported reply shows only the reason',
      envelope({}, 'unsupported', 'Not a directory'),
      ['Not a directory'],
      ['Nothing here', '{}'],
    ],
  ])('%s', async (_label, reply, shown, hidden) => {
    installMockBridge({ queries: { 'app.version': reply } });
    renderProbe(createQueryClient(), { name: 'app.version' });
    for (const text of shown) expect(await screen.findByText(text)).toBeInTheDocument();
    for (const text of hidden) expect(screen.queryByText(text)).not.toBeInTheDocument();
  });

  it('shows a loading surface first and the empty state for a disabled query', async () => {
    installMockBridge({ queries: { 'app.version': envelope([1]) } });
    renderProbe(createQueryClient(), { name: 'app.version' }, { name: 'app.first_run', options: { enabled: false } });
    expect(screen.getByRole('region', { name: 'Loading' })).toHaveClass('surface');
    expect(screen.getByText('Nothing here')).toBeInTheDocument();
    expect(await screen.findByTestId('data')).toHaveTextContent('[1]');
  });

  it('shows the preview message in the unsupported style outside the desktop', async () => {
    renderProbe(createQueryClient(), { name: 'app.first_run' });
    const title = await screen.findByText('Running outside the desktop app — no system access.');
    expect(title.closest('[role=status]')).toHaveAttribute('data-status', 'unsupported');
    expect(screen.getByRole('button', { name: 'Retry' })).toBeInTheDocument();
  });
});

describe('staleness, focus and visibility', () => {
  afterEach(() => {
    vi.useRealTimers();
    focusManager.setFocused(undefined);
  });

  // Mounted, then the window loses and regains the focus after `awayMs`.
  async function refetchesOnFocus(options: ModuleQueryOptions, awayMs: number) {
    vi.useFakeTimers();
    const bridge = installMockBridge({ queries: { 'app.version': envelope({ v: 1 }) } });
    renderHook(() => useModuleQuery('app.version', null, options), { wrapper: wrapper(createQueryClient()) });
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => focusManager.setFocused(false));
    await act(() => vi.advanceTimersByTimeAsync(awayMs));
    act(() => focusManager.setFocused(true));
    await act(() => vi.advanceTimersByTimeAsync(0));
    return bridge.queryCalls('app.version').length - 1;
  }

  it.each<[string, ModuleQueryOptions, number, number]>([
    ['a live query younger than 5 s', { live: true, refresh: false }, 4_000, 0],
    ['a live query older than 5 s', { live: true, refresh: false }, 6_000, 1],
    ['a plain query younger than 60 s', {}, 59_000, 0],
    ['a plain query older than 60 s', {}, 61_000, 1],
    ['a given staleness time', { staleTime: 1_000 }, 2_000, 1],
  ])('%s is refetched %i time(s) when the window regains the focus', async (_label, options, awayMs, refetches) => {
    expect(await refetchesOnFocus(options, awayMs)).toBe(refetches);
  });

  it('does not poll while the window is hidden', async () => {
    vi.useFakeTimers();
    const bridge = installMockBridge({ queries: { 'app.capabilities': envelope({ cpu: 1 }) } });
    const { unmount } = renderHook(() => useModuleQuery('app.capabilities', null, { live: true, refresh: 10 }), {
      wrapper: wrapper(createQueryClient()),
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => focusManager.setFocused(false));
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(bridge.queryCalls('app.capabilities')).toHaveLength(1);
    unmount();
  });

  it('a poll that brings the same data re-renders nothing that reads only the data', async () => {
    vi.useFakeTimers();
    const bridge = installMockBridge({ queries: { 'app.capabilities': envelope({ cpu: 1 }) } });
    const commits = vi.fn();
    function Reader() {
      const q = useModuleQuery('app.capabilities', null, { live: true, refresh: 10 });
      return <span>{JSON.stringify(q.data)}</span>;
    }
    render(
      <QueryClientProvider client={createQueryClient()}>
        <React.Profiler id="reader" onRender={commits}>
          <Reader />
        </React.Profiler>
      </QueryClientProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    const afterFirst = commits.mock.calls.length;
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(bridge.queryCalls('app.capabilities')).toHaveLength(4);
    expect(commits).toHaveBeenCalledTimes(afterFirst);
  });
});

describe('QueryView edge cases', () => {
  const hasItems = (d: { items: unknown[] }) => d.items.length === 0;

  it('a disabled query and an envelope with null data are empty before the predicate runs', async () => {
    installMockBridge({ queries: { 'app.version': envelope(null) } });
    function Pages() {
      const off = useModuleQuery('app.first_run', null, { enabled: false });
      const nothing = useModuleQuery('app.version');
      return (
        <>
          <QueryView q={off as never} empty={hasItems} emptyText="Disabled">
            {() => 'never'}
          </QueryView>
          <QueryView q={nothing as never} empty={hasItems} emptyText="No data">
            {() => 'never'}
          </QueryView>
        </>
      );
    }
    render(
      <QueryClientProvider client={createQueryClient()}>
        <Pages />
      </QueryClientProvider>,
    );
    expect(screen.getByText('Disabled')).toBeInTheDocument();
    expect(await screen.findByText('No data')).toBeInTheDocument();
    expect(screen.queryByText('never')).not.toBeInTheDocument();
  });

  it('an unavailable reply whose data the page counts as empty shows only the reason', async () => {
    installMockBridge({ queries: { 'app.version': envelope({ items: [] }, 'permission_required', 'Cannot read /root') } });
    function Listing() {
      const q = useModuleQuery('app.version');
      return (
        <QueryView q={q as never} empty={hasItems} emptyText="No items here">
          {() => 'rows'}
        </QueryView>
      );
    }
    render(
      <QueryClientProvider client={createQueryClient()}>
        <Listing />
      </QueryClientProvider>,
    );
    expect(await screen.findByText('Cannot read /root')).toBeInTheDocument();
    expect(screen.queryByText('No items here')).not.toBeInTheDocument();
    expect(screen.queryByText('rows')).not.toBeInTheDocument();
  });

  it('an unavailable status that carries data shows the banner and the data', async () => {
    installMockBridge({ queries: { 'app.version': envelope(['sda'], 'permission_required', 'Run as administrator for SMART') } });
    renderProbe(createQueryClient(), { name: 'app.version' });
    expect(await screen.findByText('["sda"]')).toBeInTheDocument();
    expect(screen.getByText('Administrator access required')).toBeInTheDocument();
    expect(screen.getByText('Run as administrator for SMART')).toBeInTheDocument();
  });

  it.each<[number, string]>([
    [3, 'Loading…'],
    [4, 'Loading data…'],
  ])('with skeleton %i the loading surface says %s', (skeleton, label) => {
    installMockBridge({ queries: { 'app.version': () => new Promise(() => {}) } });
    function Loading() {
      const q = useModuleQuery('app.version');
      return (
        <QueryView q={q} skeleton={skeleton}>
          {() => null}
        </QueryView>
      );
    }
    render(
      <QueryClientProvider client={createQueryClient()}>
        <Loading />
      </QueryClientProvider>,
    );
    expect(screen.getByRole('region', { name: 'Loading' })).toHaveTextContent(label);
  });
});
