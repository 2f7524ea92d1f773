import { describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { FolderPicker, parentOf, StatusBadge, statusVariant, subfoldersOf, TrashButton } from './bits';
import { announceCheck, ChangeHistory, changeEntries } from './change-history';
import { notify, runQueryWithToast } from './notify';

const store = () => useUiStore.getState();

describe('StatusBadge', () => {
  it.each<[unknown, string]>([
    ['Running', 'success'],
    ['VERIFIED', 'success'],
    ['expired', 'destructive'],
    ['masked', 'warning'],
    ['dead', 'secondary'],
    ['activating', 'default'],
    ['degraded', 'outline'],
    ['constructor', 'outline'],
    [42, 'outline'],
  ])('%j is %s', (s, variant) => expect(statusVariant(s)).toBe(variant));

  it('shows the word, or a dash for nothing', () => {
    renderWithClient(
      <>
        <StatusBadge s="Running" />
        <StatusBadge s={null} />
      </>,
    );
    expect(screen.getByText('Running').className).toMatch(/text-success/);
    expect(screen.getByText('—')).toBeInTheDocument();
  });
});

describe('TrashButton', () => {
  it.each<[string[], string, boolean]>([
    [[], 'Move 0 to Trash', true],
    [['/a', '/b', '/c'], 'Move 3 to Trash', false],
  ])('with %j reads %s', async (paths, text, disabled) => {
    renderWithClient(<TrashButton paths={paths} invalidate={['files.list']} />);
    const button = screen.getByRole('button', { name: text });
    expect(button.hasAttribute('disabled')).toBe(disabled);
    if (disabled) return;
    await userEvent.click(button);
    expect(store().pendingAction).toMatchObject({ action: { kind: 'file_trash', paths }, invalidate: ['files.list'] });
  });
});

describe('FolderPicker', () => {
  const listing = (path: string, count: number, parent: string | null = '/home') =>
    envelope({
      entries: [
        ...Array.from({ length: count }, (_, i) => ({ name: `d${String(i).padStart(3, '0')}`, path: `${path}/d${String(i).padStart(3, '0')}`, dir: true })),
        { name: 'notes.txt', path: `${path}/notes.txt`, dir: false },
      ],
      parent,
    });
  const places = envelope([
    { name: 'Home', path: '/home/ana', kind: 'home' },
    { name: 'Trash', path: '/home/ana/.local/share/Trash', kind: 'trash' },
    { name: 'Computer', path: '/', kind: 'root' },
  ]);

  it('reads subfolders and parents from a listing', () => {
    expect(subfoldersOf({ entries: [{ name: 'b', path: '/b', dir: true }, { name: 'a10', path: '/a10', dir: true }, { name: 'a9', path: '/a9', dir: true }, { name: 'f', dir: false }] }).map((f) => f.name)).toEqual(['a9', 'a10', 'b']);
    expect(parentOf({ parent: '/srv' }, '/srv/x')).toBe('/srv');
    expect(parentOf(undefined, '/home/ana/')).toBe('/home');
    expect(parentOf(undefined, '/home')).toBe('/');
    expect(parentOf({ parent: null }, '/')).toBeNull();
    expect(parentOf(undefined, '')).toBeNull();
  });

  it('Enter calls onChange and onSubmit once with the typed text; leaving the field only lists it', async () => {
    const bridge = installMockBridge({ queries: { 'files.places': places, 'files.list': (a: Record<string, unknown>) => listing(String(a.path), 2) } });
    const onChange = vi.fn();
    const onSubmit = vi.fn();
    renderWithClient(<FolderPicker onChange={onChange} onSubmit={onSubmit} />);
    expect(screen.getByRole('button', { name: 'Scan' })).toBeDisabled();
    expect(screen.getByRole('combobox', { name: 'Subfolders' })).toHaveTextContent('Pick a place first');
    const input = screen.getByRole('textbox', { name: 'Folder' });
    await userEvent.type(input, '/srv/data');
    fireEvent.blur(input);
    expect(onChange).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Subfolders' })).toHaveTextContent('Subfolders (2)…'));
    expect(bridge.queryCalls('files.list')[0][1]).toEqual({ name: 'files.list', args: { path: '/srv/data', hidden: false } });
    await userEvent.type(input, '/x{Enter}');
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledWith('/srv/data/x');
  });

  // Three hundred options opened through pointer events: slow in jsdom on a busy runner.
  it('offers the first 300 of 450 subfolders, never the Trash, and picks with the parent button', async () => {
    installMockBridge({ queries: { 'files.places': places, 'files.list': (a: Record<string, unknown>) => listing(String(a.path), 450, '/') } });
    const onChange = vi.fn();
    renderWithClient(<FolderPicker value="/home" onChange={onChange} />);
    const subfolders = screen.getByRole('combobox', { name: 'Subfolders' });
    await waitFor(() => expect(subfolders).toHaveTextContent('Subfolders (450)…'));
    await userEvent.click(subfolders);
    expect(screen.getAllByRole('option')).toHaveLength(301);
    await userEvent.keyboard('{Escape}');
    await userEvent.click(screen.getByRole('combobox', { name: 'Places' }));
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Places…', 'Home', 'Computer']);
    await userEvent.keyboard('{Escape}');
    await userEvent.click(screen.getByRole('button', { name: 'Parent folder' }));
    expect(onChange).toHaveBeenLastCalledWith('/');
    expect(screen.getByRole('textbox', { name: 'Folder' })).toHaveValue('/');
  }, 120_000);

  it('at the root the parent button is off; a failing listing leaves "No subfolders" and the path', async () => {
    installMockBridge({
      queries: {
        'files.places': places,
        'files.list': new Reject({ code: 'permission_required', message: 'You do not have permission to read /root.' }),
      },
    });
    renderWithClient(<FolderPicker value="/" />);
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Subfolders' })).toHaveTextContent('No subfolders'));
    expect(screen.getByRole('button', { name: 'Parent folder' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Scan' })).toBeEnabled();
  });
});

describe('change history', () => {
  const diff = {
    added: [{ item: 'usb:1', value: 'Keyboard' }, { item: 'pci:2', value: 'GPU' }],
    removed: [{ item: 'disk:sdb', value: 'WD 1TB' }],
    changed: [{ item: 'bios', from: '1.2', to: '1.3' }],
  };

  it('turns a diff into entries in the order added, removed, changed', () => {
    expect(changeEntries(diff)).toEqual([
      { type: 'added', item: 'usb:1', detail: 'Keyboard' },
      { type: 'added', item: 'pci:2', detail: 'GPU' },
      { type: 'removed', item: 'disk:sdb', detail: 'WD 1TB' },
      { type: 'changed', item: 'bios', detail: '1.2 → 1.3' },
    ]);
    expect(changeEntries(null)).toEqual([]);
  });

  it.each<[string, unknown, string, string, string]>([
    ['a first check', envelope({ result: { baseline: true } }), 'info', 'Baseline recorded', 'Future changes will be compared with this state.'],
    ['a change', envelope({ result: { changed: true, diff } }), 'warning', 'Changes detected', '4 differences recorded'],
    ['no change', envelope({ result: { changed: false } }), 'success', 'No changes', 'Matches the recorded state.'],
  ])('announces %s', (_l, reply, variant, title, body) => {
    announceCheck(reply);
    expect(store().toasts.at(-1)).toMatchObject({ variant, title, body });
  });

  it('shows the events and the recorded state; a failing check toasts and still reloads the view', async () => {
    const view = envelope({
      since: '2025-03-01T10:00:00+01:00',
      checked: null,
      items: [{ item: 'bios', value: '1.3' }],
      history: [
        { ts: '2025-03-02T10:00:00+01:00', kind: 'change', summary: '4 changes', diff },
        { ts: '2025-03-01T10:00:00+01:00', kind: 'baseline', summary: 'Baseline recorded (12 items)' },
      ],
    });
    const bridge = installMockBridge({
      queries: { 'changes.hardware': view, 'changes.hardware_check': new Reject({ code: 'internal', message: 'cannot read /sys' }) },
    });
    renderWithClient(
      <ChangeHistory name="changes.hardware" checkName="changes.hardware_check" title="Hardware change history" description="d" itemsTitle="Recorded hardware" />,
    );
    expect(await screen.findByText('4 changes')).toBeInTheDocument();
    expect(screen.queryByText('Baseline recorded (12 items)')).toBeNull();
    expect(screen.getByText('1 change event')).toBeInTheDocument();
    expect(screen.getByText('Last checked —')).toBeInTheDocument();
    expect(screen.getByText('1.2 → 1.3')).toBeInTheDocument();
    expect(screen.getByText('Recorded hardware')).toBeInTheDocument();
    expect(screen.getByRole('cell', { name: '1.3' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Check now' }));
    await waitFor(() => expect(bridge.queryCalls('changes.hardware')).toHaveLength(2));
    expect(bridge.queryCalls('changes.hardware_check')[0][1]).toEqual({ name: 'changes.hardware_check', args: {} });
    expect(store().toasts.at(-1)).toMatchObject({ variant: 'error', title: 'Could not save changes', body: 'cannot read /sys' });
  });

  it('without change events shows the empty state', async () => {
    installMockBridge({ queries: { 'changes.permissions': envelope({ since: null, checked: null, items: [], history: [] }) } });
    renderWithClient(<ChangeHistory name="changes.permissions" checkName="changes.permissions_check" title="t" description="d" itemsTitle="i" />);
    expect(await screen.findByText('No changes recorded')).toBeInTheDocument();
    expect(screen.getByText('Tracking since —')).toBeInTheDocument();
  });
});

describe('notify', () => {
  it.each<[string, unknown, string]>([
    ['an error without recovery', { code: 'internal', message: 'disk full' }, 'disk full'],
    ['an error with recovery', { code: 'internal', message: 'disk full', recovery: 'Free some space' }, 'disk full\nHow to fix: Free some space'],
    ['a plain text', 'went wrong', 'went wrong'],
  ])('shows %s', (_l, error, body) => {
    notify.error(error);
    expect(store().toasts.at(-1)).toMatchObject({ variant: 'error', title: 'Something went wrong', body, duration: 9000 });
  });

  it('runQueryWithToast answers the reply or null, never throws', async () => {
    installMockBridge({
      queries: { 'app.save_prefs': envelope({ theme: 'dark' }), 'app.reset_prefs': new Reject({ code: 'internal', message: 'locked' }) },
    });
    await expect(runQueryWithToast('app.save_prefs', { prefs: {} }, { success: 'Saved', successBody: () => 'theme kept' })).resolves.toMatchObject({ data: { theme: 'dark' } });
    expect(store().toasts.at(-1)).toMatchObject({ variant: 'success', title: 'Saved', body: 'theme kept' });
    await expect(runQueryWithToast('app.reset_prefs', null, { error: 'Could not reset' })).resolves.toBeNull();
    expect(store().toasts.at(-1)).toMatchObject({ variant: 'error', title: 'Could not reset', body: 'locked' });
  });
});
