import { describe, expect, it } from 'vitest';
import { act, screen, waitFor, within, configure } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { ExclusionsTab, HistoryTab } from './others';
import { ScanTab } from './scan';

// The page modules load slowly on a busy machine the first time.
configure({ asyncUtilTimeout: 5000 });

const store = () => useUiStore.getState();

const category = (id: string, system: boolean, bytes: number) => ({ id, name: id, description: `${id} files`, system, risk: 'none', items: 1, bytes });

const scan = envelope({
  total: 9000,
  categories: [category('thumbnails', false, 1000), category('apt_cache', true, 2000), category('journal', true, 3000)],
  large_logs: [],
  orphaned_packages: [],
  removable_kernels: [],
  package_db_healthy: true,
  journal_usage: 'Archived and active journals take up 48.0M in the file system.',
  duplicates: '',
  exclusions: [],
});

describe('Scan & clean', () => {
  it('sends each clean button only its own categories', async () => {
    installMockBridge({ queries: { 'cleanup.scan': scan } });
    renderWithClient(<ScanTab />);
    for (const id of ['thumbnails', 'apt_cache', 'journal'])
      await userEvent.click(within((await screen.findByText(`${id} files`)).closest('tr')!).getByRole('checkbox'));
    expect(screen.getByText('Selected').closest('[data-help]')).toHaveTextContent('5.9 KB');
    await userEvent.click(screen.getByRole('button', { name: 'Clean 1 user category' }));
    expect(store().pendingAction).toMatchObject({
      action: { kind: 'cleanup_user', categories: ['thumbnails'] },
      invalidate: ['cleanup.scan', 'cleanup.history'],
    });
    await userEvent.click(screen.getByRole('button', { name: 'Clean 2 system categories (admin)' }));
    expect(store().pendingAction?.action).toEqual({ kind: 'cleanup_system', categories: ['apt_cache', 'journal'] });
    expect(within(screen.getByText('journal files').closest('tr')!).queryByRole('button', { name: 'Preview' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Remove unused dependencies' })).toBeDisabled();
  });

  it('shows each category as the scan measures it, then the whole scan', async () => {
    let finish: (v: unknown) => void = () => {};
    const bridge = installMockBridge({ queries: { 'cleanup.scan': () => new Promise((resolve) => (finish = resolve)) } });
    renderWithClient(<ScanTab />);
    await waitFor(() => expect(bridge.listenerCount('cleanup_scan_progress')).toBe(1));
    expect(screen.getByRole('status')).toHaveTextContent('Scanning…');
    act(() => bridge.emit('cleanup_scan_progress', { category: category('apt_cache', true, 2048), done: 1, total: 12 }));
    act(() => bridge.emit('cleanup_scan_progress', { category: category('thumbnails', false, 1024), done: 2, total: 12 }));
    // The same category told again by a second scan counts once.
    act(() => bridge.emit('cleanup_scan_progress', { category: category('apt_cache', true, 2048), done: 1, total: 12 }));
    expect(screen.getByRole('status')).toHaveTextContent('Scanning… 2 of 12 categories measured, 3.0 KB found so far');
    expect(screen.getByText('apt_cache')).toBeInTheDocument();
    act(() => bridge.emit('cleanup_scan_progress', { stage: 'Package and journal facts', done: 12, total: 12 }));
    expect(screen.getByRole('status')).toHaveTextContent('Package and journal facts');
    act(() => finish(scan));
    expect(await screen.findByText('journal files')).toBeInTheDocument();
    await waitFor(() => expect(bridge.listenerCount('cleanup_scan_progress')).toBe(0));
  });

  it.each([
    ['Archived and active journals take up 48.0M in the file system.', '48.0 MB'],
    ['Archived and active journals take up 0B in the file system.', '— (no journal files)'],
  ])('shows the journal size of %j as %s', async (usage, shown) => {
    installMockBridge({ queries: { 'cleanup.scan': { ...scan, data: { ...scan.data, journal_usage: usage } } } });
    renderWithClient(<ScanTab />);
    expect((await screen.findByText('Journal size')).closest('div')).toHaveTextContent(`Journal size${shown}`);
  });

  it('previews a category with nothing in it', async () => {
    installMockBridge({ queries: { 'cleanup.scan': scan, 'cleanup.items': envelope({ category: 'thumbnails', count: 0, items: [], truncated: false }) } });
    renderWithClient(<ScanTab />);
    await userEvent.click(within((await screen.findByText('thumbnails files')).closest('tr')!).getByRole('button', { name: 'Preview' }));
    expect(await screen.findByText('Nothing to clean in this category.')).toBeInTheDocument();
    expect(screen.getByText('Preview: thumbnails')).toBeInTheDocument();
  });
});

describe('History', () => {
  it('shows "unknown" for an entry that records neither a result nor errors', async () => {
    installMockBridge({
      queries: { 'cleanup.history': envelope([{ ts: '2025-03-01T10:00:00+01:00', categories: ['thumbnails'], freed: 0 }]) },
    });
    renderWithClient(<HistoryTab />);
    expect(await screen.findByText('unknown')).toBeInTheDocument();
    expect(screen.queryByText('success')).toBeNull();
    expect(screen.getByText('0 B')).toBeInTheDocument();
  });
});

describe('Exclusions', () => {
  it('saves the stored list unchanged, then trimmed edited lines', async () => {
    const saved: unknown[] = [];
    installMockBridge({
      queries: {
        'cleanup.exclusions': envelope(['/home/ana/keep']),
        'cleanup.set_exclusions': (a: Record<string, unknown>) => {
          saved.push(a.paths);
          return envelope(a.paths);
        },
      },
    });
    renderWithClient(<ExclusionsTab />);
    const area = await screen.findByLabelText('Cleanup exclusions');
    expect(area).toHaveValue('/home/ana/keep');
    await userEvent.click(screen.getByRole('button', { name: 'Save exclusions' }));
    await userEvent.clear(area);
    await userEvent.type(area, '  /srv/a  {enter}{enter}/srv/b');
    await userEvent.click(screen.getByRole('button', { name: 'Save exclusions' }));
    await waitFor(() => expect(saved).toEqual([['/home/ana/keep'], ['/srv/a', '/srv/b']]));
    expect(store().toasts.map((t) => t.title)).toContain('Cleanup exclusions saved');
  });

  it('keeps the edited text and shows the error when saving fails', async () => {
    installMockBridge({
      queries: {
        'cleanup.exclusions': envelope([]),
        'cleanup.set_exclusions': new Reject({ code: 'invalid_input', message: 'Paths must be absolute', recovery: 'Start each path with /' }),
      },
    });
    renderWithClient(<ExclusionsTab />);
    const area = await screen.findByLabelText('Cleanup exclusions');
    await userEvent.type(area, 'relative/path');
    await userEvent.click(screen.getByRole('button', { name: 'Save exclusions' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Paths must be absolute');
    expect(area).toHaveValue('relative/path');
    const toast = store().toasts.find((t) => t.title === 'Exclusions not saved');
    expect(toast?.body).toBe('Paths must be absolute\nHow to fix: Start each path with /');
  });
});
