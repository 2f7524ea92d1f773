import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient, useModuleQuery } from './query';
import { resetStartupForTests, startApp } from './startup';
import { useUiStore } from './store';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';

const store = () => useUiStore.getState();

describe('start-up', () => {
  beforeEach(() => {
    resetStartupForTests();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string | null, string]>([
    ['storage', 'storage'],
    ['stroage', 'dashboard'],
    [null, 'dashboard'],
  ])('restores the page %j as %s', (saved, page) => {
    if (saved !== null) localStorage.setItem('zorq.page', saved);
    startApp(createQueryClient())();
    expect(store().page).toBe(page);
  });

  it('loads the preferences, then tells the program once, 60 ms later', async () => {
    const bridge = installMockBridge({ queries: { 'app.prefs': envelope({ theme: 'dark', refresh_secs: 10 }) } });
    const client = createQueryClient();
    const stop = startApp(client);
    await vi.advanceTimersByTimeAsync(0);
    expect(store().prefs).toEqual({ theme: 'dark', refresh_secs: 10 });
    await vi.advanceTimersByTimeAsync(59);
    expect(bridge.invoke).not.toHaveBeenCalledWith('app_ready', {});
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.invoke).toHaveBeenCalledWith('app_ready', {});
    stop();
    // a second start in the same window load does not call again
    startApp(client);
    store().setPrefs({});
    await vi.advanceTimersByTimeAsync(200);
    expect(bridge.invoke.mock.calls.filter(([c]) => c === 'app_ready')).toHaveLength(1);
  });

  it('sets empty preferences and still becomes ready when they fail to load', async () => {
    const bridge = installMockBridge({ queries: { 'app.prefs': new Reject({ code: 'internal', message: 'corrupt' }) } });
    startApp(createQueryClient());
    await vi.advanceTimersByTimeAsync(100);
    expect(store().prefs).toEqual({});
    expect(bridge.invoke).toHaveBeenCalledWith('app_ready', {});
  });

  it('sets empty preferences outside the desktop without calling', async () => {
    startApp(createQueryClient());
    await vi.advanceTimersByTimeAsync(100);
    expect(store().prefs).toEqual({});
  });

  it('seeds the query cache with the preferences: a page reading them makes no second call', async () => {
    const bridge = installMockBridge({ queries: { 'app.prefs': envelope({ theme: 'light' }) } });
    const client = createQueryClient();
    startApp(client);
    await vi.advanceTimersByTimeAsync(0);
    function Theme() {
      const q = useModuleQuery('app.prefs');
      return <span>{q.data?.theme}</span>;
    }
    render(
      <QueryClientProvider client={client}>
        <Theme />
      </QueryClientProvider>,
    );
    expect(screen.getByText('light')).toBeInTheDocument();
    await vi.advanceTimersByTimeAsync(100);
    expect(bridge.queryCalls('app.prefs')).toHaveLength(1);
  });
});
