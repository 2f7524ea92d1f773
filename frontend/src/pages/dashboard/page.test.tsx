// The Dashboard against fixture replies: what it says where data is missing.
import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor, within } from '@testing-library/react';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { useUiStore } from '@/lib/store';
import type { MetricsSample } from '@/lib/types';
import DashboardPage from './index';

// A loaded machine renders slowly: waits allow for it.
const WAIT = { timeout: 5000 };

const env = (data: unknown, status = 'available', reason?: string) => ({
  _availability: reason ? { status, reason } : { status },
  data,
  collected_at: '2026-12-15T09:00:00+00:00',
});

const OVERVIEW = { hostname: 'ci-host', user: 'ana', os: 'Debian GNU/Linux 12', kernel: '6.1.0-28-amd64', uptime_secs: 3720, vendor: '', product: '', cpu_model: 'QEMU CPU' };

const PARTIAL_SUMMARY = env(
  {
    processes: 130,
    services_total: null,
    services_running: null,
    services_failed: null,
    apps: { deb: 700, snap: 0, flatpak: 0 },
    updates: { apt: 0, security: 0, snap: 0, lists_age_hours: null, checked: '2026-12-15T08:00:00+00:00' },
    security: { apparmor: null, firewall_enabled: null, secure_boot: { state: 'unknown', detail: '' } },
    backup: { jobs: 0, last_failure: null, last_success: null, last_success_job: null, overdue: [], timeshift: 'not installed' },
    reboot_required: false,
    alerts: { critical: 0, unread: 0, warning: 0 },
    recommendations: [{ module: 'backup', severity: 'info', text: 'No successful backup recorded by Zerlap Orvan' }],
  },
  'partial',
  'Service status unknown: systemctl exited with code 1',
);

const sample = (extra: Partial<MetricsSample> = {}): MetricsSample => ({
  ts: Date.now(),
  cpu: 12,
  per_core: [10, 14],
  freq_mhz: [2000, 2000],
  load: [0.5, 0.4, 0.3],
  mem_used: 1024,
  mem_total: 4096,
  mem_available: 3072,
  net_rx_bps: 100,
  net_tx_bps: 50,
  ...extra,
});

function setup(queries: Record<string, unknown> = {}) {
  const bridge = installMockBridge({
    queries: {
      'system.overview': env(OVERVIEW),
      'system.summary': PARTIAL_SUMMARY,
      'storage.usage': env([]),
      ...queries,
    },
  });
  useUiStore.setState({ prefs: { monitor_interval_secs: 3 } });
  renderWithClient(<DashboardPage />);
  return bridge;
}

const tile = (label: string) => screen.getByTestId(`tile-${label}`);

describe('Dashboard without a service manager', { timeout: 20_000 }, () => {
  it('reads "—" for the services and never calls the machine healthy', async () => {
    setup();
    expect(await screen.findByText('130 processes · — running services of —', undefined, WAIT)).toBeInTheDocument();
    expect(screen.getByTestId('health-pill')).toHaveTextContent('Partially checked');
    expect(screen.queryByText('All systems healthy')).not.toBeInTheDocument();
    expect(screen.queryByText('No failed services')).not.toBeInTheDocument();
    expect(screen.getByText('Failed: —')).toBeInTheDocument();
  });

  it('shows an unread AppArmor and firewall as unknown, not off', async () => {
    setup();
    const security = await screen.findByRole('region', { name: 'Security' }, WAIT);
    await waitFor(() => expect(within(security).getAllByText('unknown')).toHaveLength(3), WAIT);
    expect(within(security).queryByText('off')).not.toBeInTheDocument();
    expect(within(security).queryByText('disabled')).not.toBeInTheDocument();
  });

  it('stops "Loading…" on the system disk once usage has settled without "/"', async () => {
    setup({ 'storage.usage': new Reject({ code: 'command_failed', message: 'df exited with code 1' }) });
    // One retry first, as for any failed query.
    await waitFor(() => expect(within(tile('System disk')).getByText('df exited with code 1')).toBeInTheDocument(), { timeout: 6000 });
    expect(within(tile('System disk')).getByTestId('tile-value')).toHaveTextContent('—');
  });

  it('shows the host, kernel and the stored interval even when it is not offered', async () => {
    setup();
    await waitFor(() => expect(screen.getByTestId('dashboard-host')).toHaveTextContent('ci-host · QEMU CPU'), WAIT);
    expect(screen.getByTestId('dashboard-os-line')).toHaveTextContent('Kernel 6.1.0-28-amd64');
    expect(screen.getByRole('combobox', { name: 'Monitoring interval' })).toHaveTextContent('3s');
  });
});

describe('Dashboard tiles', { timeout: 20_000 }, () => {
  it.each<[number, boolean]>([
    [14, true],
    [15, false],
  ])('a battery at %i%% takes the fourth tile (red: %s)', async (percent, red) => {
    setup();
    act(() => useUiStore.getState().pushMetrics(sample({ battery: { present: true, status: 'Discharging', percent, power_w: 7.25 } })));
    expect(screen.queryByTestId('tile-Network')).not.toBeInTheDocument();
    const value = within(tile('Battery')).getByTestId('tile-value');
    expect(value).toHaveTextContent(`${percent}%`);
    expect(value.className.includes('text-destructive')).toBe(red);
    expect(tile('Battery')).toHaveTextContent('Discharging · 7.3 W');
  });

  it('counts three warnings in the pill', async () => {
    const warn = { module: 'storage', severity: 'warning', text: 'Low disk space' };
    setup({ 'system.summary': env({ ...(PARTIAL_SUMMARY.data as object), services_total: 90, services_running: 40, services_failed: [], recommendations: [warn, warn, warn] }) });
    await waitFor(() => expect(screen.getByTestId('health-pill')).toHaveTextContent('3 items need attention'), WAIT);
  });
});

describe('Dashboard live sample', { timeout: 20_000 }, () => {
  it('writes the tiles and cards together, in the frame after the one that shows the header strip', async () => {
    let frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    const frame = () =>
      act(() => {
        const now = frames;
        frames = [];
        for (const f of now) f(performance.now());
      });
    // Frames until nothing waits: a chain of frames an earlier test began ends too.
    const settle = async () => {
      for (let i = 0; i < 5; i++) {
        frame();
        await act(() => new Promise((r) => setTimeout(r, 20)));
      }
    };
    try {
      setup();
      act(() => useUiStore.getState().pushMetrics(sample({ cpu: 12 })));
      const card = await screen.findByRole('region', { name: 'CPU' });
      await settle();
      const big = () => within(card).getByText(/%$/, { selector: '.text-\\[26px\\]' }).textContent;
      expect(big()).toBe('12%');

      const figure = () => within(tile('CPU usage')).getByTestId('tile-value').textContent;
      expect(figure()).toBe('12%');

      act(() => useUiStore.getState().pushMetrics(sample({ cpu: 57 })));
      expect([figure(), big()]).toEqual(['12%', '12%']);
      frame();
      expect([figure(), big()]).toEqual(['12%', '12%']);
      frame();
      expect([figure(), big()]).toEqual(['57%', '57%']);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
