import { describe, expect, it } from 'vitest';
import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { DnsTab } from './dns';
import { WifiTab } from './wifi';

const pending = () => useUiStore.getState().pendingAction?.action;

const WIFI = envelope({
  radio: 'enabled',
  current: { ssid: 'Home', signal: 39, band: '5 GHz', channel: 36, freq: '5180 MHz', rate: '540 Mbit/s', security: 'WPA2', bssid: 'aa', in_use: true },
  networks: [
    { ssid: 'Home', bssid: 'AA:00:00:00:00:01', signal: 39, band: '5 GHz', channel: 36, rate: '540 Mbit/s', security: 'WPA2', in_use: true },
    { ssid: 'Cafe', bssid: 'AA:00:00:00:00:02', signal: 70, band: '2.4 GHz', channel: 6, rate: '130 Mbit/s', security: '--', in_use: false },
    { ssid: '', bssid: 'AA:00:00:00:00:03', signal: 55, band: '2.4 GHz', channel: 11, rate: '65 Mbit/s', security: 'WPA2', in_use: false },
    { ssid: 'Office', bssid: 'AA:00:00:00:00:04', signal: 80, band: '5 GHz', channel: 44, rate: '270 Mbit/s', security: 'WPA2 WPA3', in_use: false },
  ],
  link_details: null,
});

function rowOf(text: string) {
  return screen.getByText(text).closest('tr') as HTMLElement;
}

describe('Wi-Fi tab', () => {
  it('offers Connect only on networks not in use that have a name; a weak signal is in the warning colour', async () => {
    installMockBridge({ queries: { 'network.wifi': WIFI } });
    renderWithClient(<WifiTab />);
    await screen.findByText('Connected to');
    expect(within(rowOf('hidden')).queryByRole('button', { name: 'Connect' })).toBeNull();
    expect(within(rowOf('connected')).queryByRole('button', { name: 'Connect' })).toBeNull();
    expect(within(rowOf('Cafe')).getByRole('button', { name: 'Connect' })).toBeInTheDocument();
    expect(screen.getAllByText('39%')[0]).toHaveClass('text-warning');
  });

  it('an open network has no password box and sends password null', async () => {
    installMockBridge({ queries: { 'network.wifi': WIFI } });
    renderWithClient(<WifiTab />);
    await userEvent.click(within(await screen.findByText('Cafe').then((e) => e.closest('tr') as HTMLElement)).getByRole('button', { name: 'Connect' }));
    const dialog = await screen.findByRole('dialog', { name: 'Connect to Cafe' });
    expect(within(dialog).queryByLabelText('Wi-Fi password')).toBeNull();
    expect(within(dialog).getByText('Open network — traffic is not encrypted.')).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Connect' }));
    expect(pending()).toEqual({ kind: 'wifi_connect', ssid: 'Cafe', password: null });
  });

  it('a secured network sends the typed password, and the box starts empty on the next opening', async () => {
    installMockBridge({ queries: { 'network.wifi': WIFI } });
    renderWithClient(<WifiTab />);
    await userEvent.click(within(await screen.findByText('Office').then((e) => e.closest('tr') as HTMLElement)).getByRole('button', { name: 'Connect' }));
    const box = await screen.findByLabelText('Wi-Fi password');
    expect(box).toHaveFocus();
    await userEvent.type(box, 'hunter22');
    await userEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Connect' }));
    expect(pending()).toEqual({ kind: 'wifi_connect', ssid: 'Office', password: 'hunter22' });
    useUiStore.getState().clearAction();
    await userEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Close' }));
    await userEvent.click(within(rowOf('Office')).getByRole('button', { name: 'Connect' }));
    expect(await screen.findByLabelText('Wi-Fi password')).toHaveValue('');
  });
});

const DNS = envelope({
  per_link: [{ link: 'wlp2s0', servers: ['192.168.1.1'] }],
  resolved_active: true,
  connections: [{ uuid: '0b3f0000-0000-4000-8000-000000000001', name: 'Home', manual_ipv4_dns: '', ignore_auto_dns: null, manual_ipv6_dns: null }],
  status: 'Global\n  Protocols: +LLMNR',
  stub_resolv_conf: '',
  upstream_resolv_conf: '',
});

describe('DNS tab', () => {
  it('Apply stays off without a server, then sends exactly the typed servers; Reset asks for automatic', async () => {
    installMockBridge({ queries: { 'network.dns': DNS } });
    renderWithClient(<DnsTab />);
    expect(await screen.findByText('current: automatic')).toBeInTheDocument();
    const apply = screen.getByRole('button', { name: 'Apply' });
    const box = screen.getByLabelText('DNS for Home');
    expect(apply).toBeDisabled();
    await userEvent.type(box, ' , ');
    expect(apply).toBeDisabled();
    await userEvent.clear(box);
    await userEvent.type(box, '1.1.1.1, 9.9.9.9');
    await userEvent.click(apply);
    expect(pending()).toEqual({ kind: 'conn_set_dns', uuid: '0b3f0000-0000-4000-8000-000000000001', servers: ['1.1.1.1', '9.9.9.9'], ignore_auto: true });
    await userEvent.click(screen.getByRole('button', { name: 'Reset to automatic' }));
    expect(pending()).toEqual({ kind: 'conn_set_dns', uuid: '0b3f0000-0000-4000-8000-000000000001', servers: [], ignore_auto: false });
  });
});
