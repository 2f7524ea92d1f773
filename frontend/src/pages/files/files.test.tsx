import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen, waitFor, within, configure } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope, task } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { SETTLE_MS } from '@/shared/settle';
import { BrowserTab, WINDOW, windowRows, windowsFor } from './browser';
import { useFilesState } from './state';
import { TypesTab } from './types';

// The page modules load slowly on a busy machine the first time.
configure({ asyncUtilTimeout: 5000 });

const store = () => useUiStore.getState();

const entry = (folder: string, name: string, dir = false) => ({
  name,
  path: `${folder}/${name}`,
  dir,
  symlink: false,
  link_target: null,
  size: dir ? 4096 : 1200,
  modified: 1_700_000_000,
  perm: dir ? 'drwxr-xr-x' : '-rw-r--r--',
  owner: 'ana',
});

const folders: Record<string, ReturnType<typeof entry>[]> = {
  '/home/ana': [entry('/home/ana', 'Music', true), entry('/home/ana', 'notes.txt')],
  '/home/ana/Music': [entry('/home/ana/Music', 'song.ogg')],
  '/tmp': [entry('/tmp', 'x.log')],
};

function listReply(a: Record<string, unknown>) {
  const path = String(a.path);
  if (path === '/root')
    return envelope(
      null,
      'permission_required',
      'You do not have permission to read /root. Protected system folders are not opened with elevated rights from the file browser.',
    );
  const entries = folders[path];
  if (!entries) return envelope(null, 'unsupported', 'No such file or directory');
  const offset = typeof a.offset === 'number' ? a.offset : 0;
  const limit = typeof a.limit === 'number' ? a.limit : entries.length;
  return envelope({
    path,
    entries: entries.slice(offset, offset + limit),
    count: entries.length,
    offset,
    sort: a.sort ?? 'name',
    desc: a.desc === true,
    parent: path === '/' ? null : path.slice(0, path.lastIndexOf('/')) || '/',
    free: 1 << 30,
    total: 1 << 31,
    protected: false,
  });
}

function setup() {
  // The browser's state lives as long as the window: each case starts a new one.
  useFilesState.setState(useFilesState.getInitialState(), true);
  return installMockBridge({
    queries: {
      'files.places': envelope([{ name: 'Home', path: '/home/ana', kind: 'home' }]),
      'files.list': listReply,
      'files.preview': envelope({ kind: 'text', text: 'hello', truncated: true, size: 5, note: 'The file has 90 KB.' }),
    },
  });
}

const listed = (bridge: ReturnType<typeof setup>) => bridge.queryCalls('files.list').map(([, a]) => (a.args as { path: string }).path);

describe('Files browser', () => {
  afterEach(() => vi.useRealTimers());

  it('shows why a folder cannot be listed, never an empty listing', async () => {
    setup();
    renderWithClient(<BrowserTab />);
    await screen.findByText('notes.txt');
    const box = screen.getByLabelText('Current path');
    fireEvent.change(box, { target: { value: '/root' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(await screen.findByText(/You do not have permission to read \/root/)).toBeInTheDocument();
    expect(screen.getByText('Administrator access required')).toBeInTheDocument();
    expect(screen.queryByText('No items')).toBeNull();
    expect(screen.queryByText('Nothing to show here.')).toBeNull();
    // The path box stays, so the user can go elsewhere.
    expect(screen.getByLabelText('Current path')).toHaveValue('/root');
  });

  it('lists a typed path once typing pauses, not once per key', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const bridge = setup();
    renderWithClient(<BrowserTab />);
    await screen.findByText('notes.txt');
    const box = screen.getByLabelText('Current path');
    for (const v of ['/', '/t', '/tm', '/tmp']) fireEvent.change(box, { target: { value: v } });
    await act(async () => {
      vi.advanceTimersByTime(SETTLE_MS + 10);
    });
    expect(await screen.findByText('x.log')).toBeInTheDocument();
    expect(listed(bridge)).toEqual(['/home/ana', '/tmp']);
  });

  it('opens folders by their row and files in the details dialog', async () => {
    setup();
    renderWithClient(<BrowserTab />);
    await userEvent.click(await screen.findByText('Music'));
    expect(await screen.findByText('song.ogg')).toBeInTheDocument();
    expect(screen.getByLabelText('Current path')).toHaveValue('/home/ana/Music');
    await userEvent.click(screen.getByText('song.ogg'));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('/home/ana/Music/song.ogg')).toBeInTheDocument();
    expect(await within(dialog).findByText(/Showing first 64 KB\. The file has 90 KB\./)).toBeInTheDocument();
  });

  it('disables secure delete once a folder is selected', async () => {
    setup();
    renderWithClient(<BrowserTab />);
    const file = (await screen.findByText('notes.txt')).closest('tr')!;
    await userEvent.click(within(file).getByRole('checkbox'));
    expect(screen.getByRole('button', { name: 'Secure delete' })).toBeEnabled();
    await userEvent.click(within(screen.getByText('Music').closest('tr')!).getByRole('checkbox'));
    expect(screen.getByRole('button', { name: 'Secure delete' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Trash' })).toBeEnabled();
    await userEvent.click(screen.getByRole('button', { name: 'Trash' }));
    expect(store().pendingAction?.action).toEqual({ kind: 'file_trash', paths: ['/home/ana/Music', '/home/ana/notes.txt'] });
  });

  it('pastes what was copied in one folder into another of the same tab, then forgets it', async () => {
    setup();
    renderWithClient(<BrowserTab />);
    await userEvent.click(within((await screen.findByText('notes.txt')).closest('tr')!).getByRole('checkbox'));
    await userEvent.click(screen.getByRole('button', { name: 'Copy' }));
    await userEvent.click(screen.getByText('Music'));
    await screen.findByText('song.ogg');
    await userEvent.click(screen.getByRole('button', { name: 'Paste 1 (copy)' }));
    const pending = store().pendingAction!;
    expect(pending.action).toEqual({ kind: 'file_copy', sources: ['/home/ana/notes.txt'], dest: '/home/ana/Music', overwrite: false });
    expect(pending.invalidate).toEqual(['files.list']);
    act(() => pending.onDone?.(task({ status: 'success' })));
    await waitFor(() => expect(screen.queryByRole('button', { name: /^Paste/ })).toBeNull());
  });

  it('has no close button with one folder tab; closing the third of three returns to the first', async () => {
    setup();
    renderWithClient(<BrowserTab />);
    await screen.findByText('notes.txt');
    expect(document.querySelector('[data-close-tab]')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'New tab' }));
    await userEvent.click(screen.getByRole('button', { name: 'New tab' }));
    const tabs = () => within(screen.getByRole('tablist', { name: 'Open folders' })).getAllByRole('tab');
    expect(tabs()).toHaveLength(3);
    expect(tabs()[2]).toHaveAttribute('aria-selected', 'true');
    await userEvent.click(tabs()[2].querySelector('[data-close-tab]')!);
    expect(tabs()).toHaveLength(2);
    expect(tabs()[0]).toHaveAttribute('aria-selected', 'true');
  });
});

describe('Files browser state and windows', () => {
  it('keeps the folder, the order and the selection when the page is left and opened again', async () => {
    const bridge = setup();
    const first = renderWithClient(<BrowserTab />);
    await userEvent.click(await screen.findByText('Music'));
    await userEvent.click(within((await screen.findByText('song.ogg')).closest('tr')!).getByRole('checkbox'));
    await userEvent.click(screen.getByRole('button', { name: 'Size' }));
    await waitFor(() => expect(bridge.queryCalls('files.list').at(-1)?.[1].args).toMatchObject({ path: '/home/ana/Music', sort: 'size', desc: true }));
    first.unmount();

    renderWithClient(<BrowserTab />);
    expect(await screen.findByText('song.ogg')).toBeInTheDocument();
    expect(screen.getByLabelText('Current path')).toHaveValue('/home/ana/Music');
    expect(within(screen.getByText('song.ogg').closest('tr')!).getByRole('checkbox')).toBeChecked();
    expect(screen.getByRole('columnheader', { name: /Size/ })).toHaveAttribute('aria-sort', 'descending');
    expect(screen.getByRole('button', { name: 'Trash' })).toBeEnabled();
    // Asked in windows, never the whole folder.
    for (const [, a] of bridge.queryCalls('files.list')) expect(a.args).toMatchObject({ offset: expect.any(Number), limit: WINDOW });
  });

  it('names the windows that hold the rows drawn, the first always among them', () => {
    const cases: [number, number, number, number[]][] = [
      [0, 40, 20_000, [0]],
      [0, 0, 0, [0]],
      [290, 320, 20_000, [0, 1]],
      [610, 650, 20_000, [0, 2]],
      [19_990, 20_010, 20_000, [0, 66]],
    ];
    for (const [first, last, count, want] of cases) expect(windowsFor(first, last, count), `${first}-${last}`).toEqual(want);
  });

  it('places each window\'s rows at their offset, with paths made from the folder', () => {
    const rows = windowRows('/', {
      path: '/',
      parent: null,
      free: null,
      total: null,
      protected: true,
      offset: 300,
      count: 301,
      sort: 'name',
      desc: false,
      entries: [{ name: 'etc', dir: true, symlink: false, size: 4096, modified: 1, perm: 'drwxr-xr-x', owner: 'root' }],
    });
    expect(rows[0]).toMatchObject({ path: '/etc', name: 'etc', dir: true, link_target: null });
  });
});

describe('File types', () => {
  it('filters the extensions by a chosen type and shows all again on a second click', async () => {
    installMockBridge({
      queries: {
        'files.places': envelope([{ name: 'Home', path: '/home/ana', kind: 'home' }]),
        'files.types': envelope({
          path: '/home/ana',
          total: 100_000,
          files: 3,
          categories: [
            { category: 'Images', count: 2, size: 99_950 },
            { category: 'Other', count: 1, size: 50 },
          ],
          extensions: [
            { ext: 'jpg', category: 'Images', count: 2, size: 99_950 },
            { ext: '(none)', category: 'Other', count: 1, size: 50 },
          ],
        }),
      },
    });
    renderWithClient(<TypesTab />);
    fireEvent.change(screen.getByLabelText('Folder to analyse'), { target: { value: '/home/ana' } });
    await userEvent.click(screen.getByRole('button', { name: 'Analyse' }));
    expect(await screen.findByText('(no extension)')).toBeInTheDocument();
    const other = screen.getByRole('button', { name: /Other · 1 file/ });
    expect(within(other).getByText('<0.1%')).toBeInTheDocument();
    const images = screen.getByRole('button', { name: /Images · 2 files/ });
    await userEvent.click(images);
    expect(screen.getByText('Largest extensions — Images')).toBeInTheDocument();
    expect(screen.queryByText('(no extension)')).toBeNull();
    await userEvent.click(images);
    expect(screen.getByText('Largest extensions')).toBeInTheDocument();
    expect(screen.getByText('(no extension)')).toBeInTheDocument();
  });
});
