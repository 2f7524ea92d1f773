import { describe, expect, it } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { GeneralTab } from './general';
import { BootTab, KernelTab } from './readonly-tabs';
import { PanelsTab, SnapshotsTab } from './tabs';

describe('snapshots', () => {
  it('each press takes a new snapshot and lists it; comparing with the current state sends "current"', async () => {
    const user = userEvent.setup();
    let taken = 0;
    const bridge = installMockBridge({
      queries: {
        'settings.config_snapshot': () => envelope({ id: `20261215-09150${++taken}`, files: 42 }),
        'settings.config_snapshots': () => envelope(Array.from({ length: taken }, (_v, i) => `20261215-09150${i + 1}`)),
        'settings.config_compare': envelope({ a: '20261215-091501', b: 'current', changes: [{ file: '/etc/hosts', change: 'added' }], dconf_diff: null, restore: 'Copy the files back.' }),
      },
    });
    renderWithClient(<SnapshotsTab />);
    expect(await screen.findByText('No comparison selected')).toBeInTheDocument();
    expect(bridge.queryCalls('settings.config_snapshot')).toHaveLength(0);
    await user.click(screen.getByRole('button', { name: 'Take snapshot now' }));
    expect(await screen.findByText('Saved snapshot 20261215-091501 (42 files).')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Take snapshot now' }));
    expect(await screen.findByText('Saved snapshot 20261215-091502 (42 files).')).toBeInTheDocument();
    await user.click(screen.getByRole('combobox', { name: 'Snapshot A' }));
    await user.click(await screen.findByRole('option', { name: '20261215-091501' }));
    expect(await screen.findByText(/1 file change$/)).toBeInTheDocument();
    expect(bridge.queryCalls('settings.config_compare')[0][1].args).toEqual({ a: '20261215-091501', b: 'current' });
    // A change without a diff has its heading only.
    expect(screen.getByText('/etc/hosts')).toBeInTheDocument();
    expect(screen.getByText('Copy the files back.')).toBeInTheDocument();
  });
});

describe('read-only tabs', () => {
  it('one badge per kernel command-line word', async () => {
    installMockBridge({ queries: { 'settings.kernel_params': envelope({ cmdline: 'a b=1 quiet', params: ['BOOT_IMAGE=/vmlinuz', 'ro', 'quiet'], sysctl: [], sysctl_files: [] }) } });
    renderWithClient(<KernelTab />);
    await waitFor(() => expect(screen.getByTestId('kernel-params').children).toHaveLength(3));
  });

  it('no efibootmgr output: no UEFI section; no menu entries: "grub.cfg not readable"', async () => {
    installMockBridge({
      queries: {
        'settings.boot': envelope({ firmware: 'BIOS', default_target: 'graphical.target', secure_boot: { state: 'unsupported', detail: '' }, grub_cfg_readable: false, note: 'Run as administrator to read grub.cfg', grub_default: [], grub_d: [], menu_entries: [], efibootmgr: null, bootctl: null, kernels: null }),
      },
    });
    renderWithClient(<BootTab />);
    expect(await screen.findByText('grub.cfg not readable')).toBeInTheDocument();
    expect(screen.queryByText('UEFI boot entries')).toBeNull();
  });
});

describe('general and shortcuts', () => {
  it('NTP "no" offers Enable network time, which asks for enabled true', async () => {
    const user = userEvent.setup();
    installMockBridge({
      queries: {
        'settings.system': envelope({ hostname: null, time: { NTP: 'no' }, timesync: {}, timesync_status: null, locale: 'LANG=C', lang_env: null, region: null, first_weekday: null, formats: [], keyboard_gnome: null }),
        'settings.timezones': envelope(['Europe/Berlin']),
        'settings.locales': envelope({ generated: [], keymaps_count: 0 }),
      },
    });
    renderWithClient(<GeneralTab />);
    await user.click(await screen.findByRole('button', { name: 'Enable network time' }));
    expect(useUiStore.getState().pendingAction?.action).toEqual({ kind: 'set_ntp', enabled: true });
    expect(screen.getByRole('button', { name: 'Change' })).toBeDisabled();
  });

  it('search without a match shows the empty state', async () => {
    const user = userEvent.setup();
    installMockBridge({ queries: { 'settings.panels': envelope([{ id: 'power', name: 'Power', comment: 'Sleep and battery', icon: null, keywords: 'suspend;sleep;' }]) } });
    renderWithClient(<PanelsTab />);
    await user.type(await screen.findByLabelText('Search settings'), 'zebra');
    expect(screen.getByText('No matching settings panel')).toBeInTheDocument();
    await user.clear(screen.getByLabelText('Search settings'));
    await user.type(screen.getByLabelText('Search settings'), 'sleep');
    expect(screen.getByText('Power')).toBeInTheDocument();
  });
});
