import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen, waitFor, within, configure } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { SETTLE_MS } from '@/shared/settle';
import { DevicesTab } from './devices';
import { DownloadsTab } from './extras';
import { HealthTab } from './health';
import { TrendsTab } from './trends';
import { AnalyzerTab } from './analyzer';

// The page modules load slowly on a busy machine the first time.
configure({ asyncUtilTimeout: 5000 });

const store = () => useUiStore.getState();

const dataDisk = {
  path: '/dev/sdb',
  name: 'sdb',
  model: 'USB Stick',
  type: 'disk',
  class: 'USB flash',
  external: true,
  temperature_c: null,
  scheduler: 'mq-deadline',
  mountpoints: [null],
  children: [{ path: '/dev/sdb1', name: 'sdb1', type: 'part', partn: 1, fstype: 'vfat', mountpoints: [null] }],
};

describe('Create partition', () => {
  it.each<[string, string | null, string | null]>([
    ['keeps the existing table unless a new one is chosen', null, null],
    ['sends the GPT choice when it is picked', 'New GPT table (erases all)', 'gpt'],
  ])('%s', async (_label, choice, want) => {
    installMockBridge({ queries: { 'storage.devices': envelope({ disks: [dataDisk], loop_devices: 3 }) } });
    renderWithClient(<DevicesTab />);
    await userEvent.click(await screen.findByText('Create / grow partition…'));
    const tableBox = screen.getByRole('combobox', { name: 'Partition table' });
    expect(tableBox).toHaveTextContent('Keep existing table');
    if (choice) {
      await userEvent.click(tableBox);
      await userEvent.click(await screen.findByRole('option', { name: choice }));
    }
    await userEvent.type(screen.getByLabelText('End'), '2048');
    await userEvent.click(screen.getByRole('button', { name: 'Create partition' }));
    expect(store().pendingAction?.action).toEqual({
      kind: 'partition_create',
      disk: '/dev/sdb',
      start_mib: 0,
      end_mib: 2048,
      fstype: 'ext4',
      new_table: want,
    });
  });

  it('offers no erase, SMART or partitioning on compressed memory (zram)', async () => {
    const zram = { name: 'zram0', path: '/dev/zram0', type: 'disk', size: 0, class: 'Compressed RAM (zram)', external: false, children: [] };
    installMockBridge({ queries: { 'storage.devices': envelope({ disks: [zram], loop_devices: 0 }) } });
    renderWithClient(<DevicesTab />);
    expect(await screen.findByText('Compressed RAM (zram)')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Secure erase/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Read SMART/ })).toBeNull();
    expect(screen.queryByText('Create / grow partition…')).toBeNull();
  });

  it('offers neither erase nor partitioning on a disk that holds /', async () => {
    const system = { ...dataDisk, external: false, children: [{ ...dataDisk.children[0], fstype: 'ext4', mountpoints: ['/'] }] };
    installMockBridge({ queries: { 'storage.devices': envelope({ disks: [system], loop_devices: 0 }) } });
    renderWithClient(<DevicesTab />);
    expect(await screen.findByText('System disk')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Secure erase/ })).toBeNull();
    expect(screen.queryByText('Create / grow partition…')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Unmount' })).toBeNull();
    expect(screen.getByText('0 loop devices (snaps) hidden.')).toBeInTheDocument();
  });
});

describe('Trends', () => {
  it('reads a full disk as full, not as not growing', async () => {
    installMockBridge({
      queries: {
        'storage.history': envelope({
          points: [{ ts: 1, mounts: [{ mount: '/', used: 10 }] }],
          trend: [
            { mount: '/', change: 10, per_day: 1, days_observed: 2.25, days_until_full: 0 },
            { mount: '/home', change: 0, per_day: 0, days_observed: 2, days_until_full: null },
          ],
          note: 'Linear fit',
        }),
      },
    });
    renderWithClient(<TrendsTab />);
    const full = (await screen.findByText('full now')).closest('tr')!;
    expect(within(full).getByText('/')).toBeInTheDocument();
    expect(within(full).getByText('2.3')).toBeInTheDocument();
    expect(within(screen.getByText('not growing').closest('tr')!).getByText('/home')).toBeInTheDocument();
  });
});

describe('Downloads days box', () => {
  afterEach(() => vi.useRealTimers());

  it('starts one scan per pause in typing, and at once on Enter', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const bridge = installMockBridge({
      queries: { 'storage.downloads': (a: Record<string, unknown>) => envelope({ dir: '/h/Downloads', files: [], total: 0, old_total: 0, days: a.days }) },
    });
    renderWithClient(<DownloadsTab />);
    await screen.findByText(/older than 90 days/);
    const box = screen.getByLabelText('Old after');
    fireEvent.change(box, { target: { value: '' } });
    fireEvent.change(box, { target: { value: '3' } });
    fireEvent.change(box, { target: { value: '30' } });
    await act(async () => {
      vi.advanceTimersByTime(SETTLE_MS - 50);
    });
    expect(bridge.queryCalls('storage.downloads').map(([, a]) => a.args)).toEqual([{ days: 90 }]);
    await act(async () => {
      vi.advanceTimersByTime(100);
    });
    await screen.findByText(/older than 30 days/);
    fireEvent.change(box, { target: { value: '7' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    await screen.findByText(/older than 7 days/);
    expect(bridge.queryCalls('storage.downloads').map(([, a]) => a.args)).toEqual([{ days: 90 }, { days: 30 }, { days: 7 }]);
  });

  it('starts the scan when the box loses focus', async () => {
    const bridge = installMockBridge({
      queries: { 'storage.downloads': (a: Record<string, unknown>) => envelope({ dir: '/h/Downloads', files: [], total: 0, old_total: 0, days: a.days }) },
    });
    renderWithClient(<DownloadsTab />);
    await screen.findByText(/older than 90 days/);
    const box = screen.getByLabelText('Old after');
    fireEvent.change(box, { target: { value: '14' } });
    fireEvent.blur(box);
    await waitFor(() => expect(bridge.queryCalls('storage.downloads')).toHaveLength(2));
    expect(bridge.queryCalls('storage.downloads')[1][1].args).toEqual({ days: 14 });
  });
});

describe('SMART card', () => {
  const vda = { ...dataDisk, path: '/dev/vda', name: 'vda', model: null, external: false, class: 'Virtual disk', children: [] };
  it.each<[string, boolean, boolean]>([
    ['offers no SMART buttons without smartmontools', false, false],
    ['offers them with it', true, true],
  ])('%s', async (_label, installed, shown) => {
    const smart = { smartctl_installed: installed, nvme_cli_installed: false, temperature_c: null };
    installMockBridge({
      queries: {
        'storage.devices': envelope({ disks: [vda], loop_devices: 0 }),
        'storage.smart': installed ? envelope(smart) : envelope(smart, 'missing_dependency', 'smartmontools is not installed'),
        'storage.errors': envelope({ kernel_messages: [], ext4: [] }),
      },
    });
    renderWithClient(<HealthTab />);
    expect(await screen.findByText('/dev/vda — vda')).toBeInTheDocument();
    await screen.findByText(installed ? /^smartmontools installed$/i : /smartmontools is not installed/);
    expect(screen.queryByRole('button', { name: /Read SMART/ }) !== null).toBe(shown);
    expect(screen.queryByRole('button', { name: 'Self-test' }) !== null).toBe(shown);
  });

  it.each<[string, boolean]>([
    ['Devices offers no Read SMART without smartmontools', false],
    ['Devices offers it with it', true],
  ])('%s', async (_label, installed) => {
    const smart = { smartctl_installed: installed, nvme_cli_installed: false, temperature_c: null };
    const bridge = installMockBridge({
      queries: {
        'storage.devices': envelope({ disks: [vda], loop_devices: 0 }),
        'storage.smart': installed ? envelope(smart) : envelope(smart, 'missing_dependency', 'smartmontools is not installed'),
      },
    });
    const { client } = renderWithClient(<DevicesTab />);
    expect(await screen.findByText('Virtual disk')).toBeInTheDocument();
    // The answer about smartctl has come in (or the button never asked).
    await waitFor(() => expect(bridge.queryCalls('storage.smart').length).toBeGreaterThan(0));
    await waitFor(() => expect(client.isFetching()).toBe(0));
    expect(screen.queryByRole('button', { name: /Read SMART/ }) !== null).toBe(installed);
  });
});

describe('Folder analyzer', () => {
  // The reply as storage.analyze gives it: every length rounded up to whole 512-byte blocks.
  const breakdown = {
    path: '/home/u/docs',
    size: 512 + 1536,
    denied: 0,
    children: [
      { name: 'notes.txt', path: '/home/u/docs/notes.txt', size: 1536, files: 1, dir: false },
      { name: 'tiny.txt', path: '/home/u/docs/tiny.txt', size: 512, files: 1, dir: false },
    ],
  };

  it('says its figures are space in 512-byte blocks, so a 16-byte file reading 512 B is not taken for its length', async () => {
    installMockBridge({
      queries: {
        'files.places': envelope([]),
        'storage.analyze': envelope(breakdown),
        'storage.compare': envelope({ count: 1 }),
      },
    });
    renderWithClient(<AnalyzerTab />);
    await userEvent.type(screen.getByRole('textbox', { name: 'Folder' }), '/home/u/docs{enter}');
    const table = await screen.findByRole('table');
    const headers = within(table).getAllByRole('columnheader').map((h) => h.textContent);
    expect(headers).toEqual(expect.arrayContaining(['Space used', '%']));
    expect(headers).not.toContain('Size');
    expect(screen.getByTestId('analyzer-total')).toHaveTextContent('Space used 2.0 KB in /home/u/docs');
    expect(screen.getByTestId('analyzer-unit')).toHaveTextContent(/whole 512-byte blocks.*a 16-byte file counts as 512 B/);
    const tiny = within(table).getByText('tiny.txt').closest('tr')!;
    expect(tiny).toHaveTextContent('512 B');
    expect(tiny).toHaveTextContent('25.0%');
    expect(within(table).getByText('notes.txt').closest('tr')).toHaveTextContent('75.0%');
  });
});
