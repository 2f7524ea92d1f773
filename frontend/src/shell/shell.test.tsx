import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { groupsOf, namesWindows, navEntry, navigationTable } from '@/lib/pages';
import { resetStartupForTests } from '@/lib/startup';
import { useUiStore } from '@/lib/store';
import type { Prefs } from '@/lib/types';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { flush, renderWithClient } from '@/test/render';
import { AppShell, applyAppearance, OVERLAY_MAX_MS, OVERLAY_MIN_MS, themeOf } from './AppShell';
import { NavList, readFolded } from './Sidebar';

const store = () => useUiStore.getState();
const root = document.documentElement;

const OVERVIEW = envelope({ hostname: 'orvan-box', os: 'Ubuntu 24.04.1 LTS' });

function bridgeFor(queries: Record<string, unknown> = {}, commands: Record<string, unknown> = {}) {
  return installMockBridge({
    queries: {
      'app.prefs': envelope({}),
      'app.first_run': envelope({ first_run: false, previous_crash: null }),
      'alerts.list': envelope({ notifications: [], unread: 0 }),
      'system.overview': OVERVIEW,
      'app.save_prefs': (a: Record<string, unknown>) => envelope(a.prefs),
      ...queries,
    },
    commands: { tasks_list: [], ...commands },
  });
}

beforeEach(() => {
  resetStartupForTests();
  root.className = '';
  root.removeAttribute('style');
});
afterEach(() => vi.useRealTimers());

describe('page table', () => {
  it('on Windows offers eight pages in three groups, in table order', () => {
    expect(namesWindows('Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15')).toBe(true);
    expect(namesWindows('Mozilla/5.0 (X11; Linux x86_64)')).toBe(false);
    const groups = groupsOf(navigationTable(true));
    expect(groups.map((g) => [g.name, g.pages.map((p) => p.id)])).toEqual([
      ['Overview', ['dashboard', 'alerts']],
      ['System', ['hardware', 'storage', 'performance']],
      ['Configuration', ['app', 'tasks', 'about']],
    ]);
    // A restored page outside the set has no place in the header.
    expect(navEntry('software', navigationTable(true))).toBeUndefined();
    expect(groupsOf(navigationTable(false))).toHaveLength(6);
    expect(navigationTable(false)).toHaveLength(27);
  });
});

describe('sidebar', () => {
  it.each<[string, string | null, string[]]>([
    ['no value', null, []],
    ['a list', '["System","Protection"]', ['System', 'Protection']],
    ['text that is not JSON', '{oops', []],
    ['JSON that is not a list', '{"System":true}', []],
  ])('reads folded groups from %s', (_l, raw, folded) => {
    if (raw !== null) localStorage.setItem('zorq.navClosed', raw);
    expect(readFolded()).toEqual(folded);
  });

  it('gives disabled storage the defaults', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    expect(readFolded()).toEqual([]);
    bridgeFor();
    renderWithClient(<NavList collapsed={false} />);
    expect(screen.getAllByRole('button', { expanded: true })).toHaveLength(6);
    act(() => store().navigate('files'));
    expect(store().page).toBe('files');
  });

  it('folding every group, then going to a page of a folded one unfolds it and saves the set', async () => {
    bridgeFor();
    renderWithClient(<NavList collapsed={false} />);
    await userEvent.click(screen.getByRole('button', { name: 'Collapse all' }));
    expect(JSON.parse(localStorage.getItem('zorq.navClosed')!)).toHaveLength(6);
    expect(screen.getByRole('button', { name: 'Expand all' })).toBeInTheDocument();
    // The current page stays reachable under its folded heading.
    const current = screen.getAllByRole('button', { name: 'Dashboard' }).find((b) => !b.closest('[inert]'));
    expect(current).toHaveAttribute('aria-current', 'page');
    const heading = screen.getByRole('button', { name: /Maintenance/ });
    expect(heading).toHaveAttribute('aria-expanded', 'false');
    expect(heading).toHaveTextContent('4');
    expect(document.getElementById(heading.getAttribute('aria-controls')!)).toHaveAttribute('inert');

    act(() => store().navigate('files'));
    expect(screen.getByRole('button', { name: /Maintenance/ })).toHaveAttribute('aria-expanded', 'true');
    expect(JSON.parse(localStorage.getItem('zorq.navClosed')!)).not.toContain('Maintenance');
    expect(JSON.parse(localStorage.getItem('zorq.navClosed')!)).toHaveLength(5);
  });

  it('badges the Alerts page with the unread count, also summed on its folded group', async () => {
    bridgeFor({ 'alerts.list': envelope({ notifications: [], unread: 100 }) });
    renderWithClient(<NavList collapsed={false} />);
    const alerts = await screen.findByRole('button', { name: /^Alerts/ });
    await waitFor(() => expect(alerts).toHaveTextContent('100'));
    act(() => store().navigate('storage'));
    await userEvent.click(screen.getByRole('button', { name: /^Overview/ }));
    expect(screen.getByRole('button', { name: /^Overview/ })).toHaveTextContent('3100');
  });

  it('shows no headings and no counts when collapsed', () => {
    bridgeFor();
    renderWithClient(<NavList collapsed />);
    expect(screen.queryByRole('button', { name: /Overview/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Dashboard' })).toHaveAttribute('aria-current', 'page');
  });
});

describe('appearance', () => {
  it.each<[Prefs, boolean, 'light' | 'dark']>([
    [{ theme: 'dark' }, false, 'dark'],
    [{ theme: 'light' }, true, 'light'],
    [{ theme: 'system' }, true, 'dark'],
    [{}, false, 'light'],
    [{ theme: '' }, true, 'dark'],
  ])('prefs %j with a dark system %s give %s', (prefs, systemDark, theme) => {
    expect(themeOf(prefs, systemDark)).toBe(theme);
  });

  it('puts the preferences on the document', () => {
    applyAppearance({ font_scale: 1.2, reduce_motion: true, high_contrast: true, language: 'en' });
    expect(root.style.getPropertyValue('--font-scale')).toBe('1.2');
    expect(root.classList.contains('reduce-motion')).toBe(true);
    expect(root.classList.contains('high-contrast')).toBe(true);
    applyAppearance({ font_scale: 0 });
    expect(root.style.getPropertyValue('--font-scale')).toBe('1');
    expect(root.classList.contains('reduce-motion')).toBe(false);
    expect(root.lang).toBe('en');
  });
});

describe('AppShell', () => {
  it('frames the window: host card, preview strip only outside the desktop, skip link', async () => {
    bridgeFor();
    renderWithClient(<AppShell />);
    expect(await screen.findByText('orvan-box')).toBeInTheDocument();
    expect(screen.getByText('Ubuntu 24.04.1 LTS')).toBeInTheDocument();
    expect(screen.queryByText(/Preview mode/)).toBeNull();
    expect(screen.getByText('Skip to content')).toHaveAttribute('href', '#main');
    expect(document.getElementById('main')).toHaveAttribute('tabindex', '-1');
  });

  it("tells the window's web process each time another page is shown, so it can give back what the last one left", async () => {
    const settle = vi.fn();
    (window as { __zorqSettle?: unknown }).__zorqSettle = settle;
    try {
      bridgeFor();
      renderWithClient(<AppShell />);
      await screen.findByText('orvan-box');
      expect(settle).toHaveBeenCalledTimes(1);
      act(() => store().navigate('storage'));
      act(() => store().navigate('storage'));
      expect(settle).toHaveBeenCalledTimes(2);
    } finally {
      delete (window as { __zorqSettle?: unknown }).__zorqSettle;
    }
  });

  it('Enter on a sidebar entry moves the focus to the heading of the page it opens', async () => {
    bridgeFor();
    renderWithClient(<AppShell />);
    await screen.findByText('orvan-box');
    const entry = within(screen.getByRole('navigation', { name: 'Modules' })).getByRole('button', { name: /^Storage/ });
    entry.focus();
    await userEvent.keyboard('{Enter}');
    await waitFor(() => expect(document.querySelector('main h1')?.textContent).toBe('Storage'), { timeout: 20_000 });
    expect(document.activeElement).toBe(document.querySelector('main h1'));
  });

  it('outside the desktop shows the preview strip with the start command', () => {
    renderWithClient(<AppShell />);
    const strip = screen.getByText(/Preview mode — this is the web UI only\. Run/);
    expect(within(strip).getByText('make run').tagName).toBe('CODE');
    expect(strip).toHaveTextContent('to use the desktop app with system access.');
  });

  it('hides the host card when the overview fails', async () => {
    bridgeFor({ 'system.overview': new Reject({ code: 'invalid_input', message: 'no' }) });
    renderWithClient(<AppShell />);
    await act(flush);
    expect(screen.queryByText('orvan-box')).toBeNull();
  });

  it('applies the preferences, and the dark toggle saves the theme', async () => {
    const bridge = bridgeFor({ 'app.prefs': envelope({ theme: 'light', font_scale: 1.2 }) });
    renderWithClient(<AppShell />);
    await waitFor(() => expect(root.style.getPropertyValue('--font-scale')).toBe('1.2'));
    expect(root.classList.contains('dark')).toBe(false);
    await userEvent.click(screen.getByRole('button', { name: 'Toggle dark mode' }));
    expect(root.classList.contains('dark')).toBe(true);
    expect(bridge.queryCalls('app.save_prefs')[0][1]).toMatchObject({ args: { prefs: { theme: 'dark' } } });
    await waitFor(() => expect(store().prefs).toEqual({ theme: 'dark' }));
    expect(root.classList.contains('dark')).toBe(true);
  });

  it('keeps the toggled theme for the session when saving fails', async () => {
    bridgeFor({ 'app.prefs': envelope({ theme: 'light' }), 'app.save_prefs': new Reject({ code: 'internal', message: 'disk full' }) });
    renderWithClient(<AppShell />);
    await waitFor(() => expect(store().prefs).toEqual({ theme: 'light' }));
    await userEvent.click(screen.getByRole('button', { name: 'Toggle dark mode' }));
    await act(flush);
    expect(root.classList.contains('dark')).toBe(true);
    expect(screen.getByRole('button', { name: 'Toggle dark mode' }).querySelector('svg')).toHaveClass('lucide-sun');
  });

  it.each<[string, boolean, number]>([
    ['no query fetching', false, OVERLAY_MIN_MS],
    ['queries that keep fetching', true, OVERLAY_MAX_MS],
  ])('a page switch with %s shows the overlay for %i ms', async (_l, slow, ms) => {
    vi.useFakeTimers();
    bridgeFor(slow ? { 'system.overview': () => new Promise(() => {}), 'alerts.list': () => new Promise(() => {}) } : {});
    renderWithClient(<AppShell />);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    act(() => store().navigate('storage'));
    expect(screen.getByRole('status', { name: 'Loading page' })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(ms - 1));
    expect(screen.queryByRole('status', { name: 'Loading page' })).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByRole('status', { name: 'Loading page' })).toBeNull();
  });
});
