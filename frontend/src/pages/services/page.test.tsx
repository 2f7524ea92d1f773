// The Startup & Services page against fixture replies: unanswered managers
// and the owner filter of the process table.
import { describe, expect, it } from 'vitest';
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import ServicesPage from './index';

// A loaded machine renders slowly: waits allow for it.
const WAIT = { timeout: 5000 };

const env = (data: unknown, status = 'available', reason?: string) => ({
  _availability: reason ? { status, reason } : { status },
  data,
  collected_at: '2026-12-15T09:00:00+00:00',
});

const NO_INIT = "System has not been booted with systemd as init system (PID 1). Can't operate.";

const proc = (pid: number, user: string, name: string) => ({
  pid,
  user,
  name,
  cpu: pid,
  mem: 1024,
  state: 'S',
  zombie: false,
  kernel_thread: false,
  nice: 0,
  unit: null,
});

describe('Startup & Services without a service manager', { timeout: 20_000 }, () => {
  it('shows systemctl’s reason in place of the service rows', async () => {
    installMockBridge({ queries: { 'services.list': env(null, 'unsupported', NO_INIT) } });
    renderWithClient(<ServicesPage />);
    expect(await screen.findByText(NO_INIT, undefined, WAIT)).toBeInTheDocument();
    expect(screen.getByText('Not available on this system')).toBeInTheDocument();
    expect(screen.queryByRole('table')).not.toBeInTheDocument();
  });

  it.each<[string, unknown, boolean]>([
    ['a complete empty list is all clear', env([]), true],
    ['a partial empty list is not', env([], 'partial', 'User services: Failed to connect to bus'), false],
    ['no list at all is not', env(null, 'unsupported', NO_INIT), false],
  ])('Failed tab: %s', async (_label, reply, allClear) => {
    installMockBridge({ queries: { 'services.list': env([]), 'services.failed': reply } });
    renderWithClient(<ServicesPage />);
    await userEvent.click(screen.getByRole('tab', { name: 'Failed' }));
    if (allClear) expect(await screen.findByText('No failed services.', undefined, WAIT)).toBeInTheDocument();
    else {
      await waitFor(() => expect(screen.getAllByText(/Failed to connect to bus|has not been booted/).length).toBeGreaterThan(0), WAIT);
      expect(screen.queryByText('No failed services.')).not.toBeInTheDocument();
    }
  });
});

describe('Processes tab', { timeout: 20_000 }, () => {
  it('lists every user’s processes until the user is known, then only the user’s', async () => {
    let answer: (v: unknown) => void = () => {};
    const overview = new Promise((r) => (answer = r));
    installMockBridge({
      queries: {
        'services.list': env([]),
        'processes.list': env({ processes: [proc(1, 'root', 'init'), proc(42, 'ana', 'editor')], zombies: 0, note: 'Live.' }),
        'system.overview': () => overview,
      },
    });
    renderWithClient(<ServicesPage />);
    await userEvent.click(screen.getByRole('tab', { name: 'Processes' }));
    expect(await screen.findByText('init', undefined, WAIT)).toBeInTheDocument();
    expect(screen.getByText('editor')).toBeInTheDocument();
    answer(env({ user: 'ana' }));
    await waitFor(() => expect(screen.queryByText('init')).not.toBeInTheDocument(), WAIT);
    expect(screen.getByText('editor')).toBeInTheDocument();
    expect(screen.getByText(/Zombie processes are already dead/)).toHaveTextContent('Live. Zombie processes');
    expect(screen.getByRole('combobox', { name: 'Owner filter' })).toHaveTextContent('My processes');
  });
});

describe('Scheduled tasks', { timeout: 20_000 }, () => {
  it('offers Stop and Disable only for a timer systemctl names, and Run now only for one that names what it runs', async () => {
    const timer = (over: Record<string, unknown>) => ({ next: 0, last: 0, left: 0, passed: 0, user: false, ...over });
    installMockBridge({
      queries: {
        'services.list': env([]),
        'services.timers': env([
          timer({ unit: 'apt-daily.timer', activates: 'apt-daily.service' }),
          timer({ activates: 'orphan.service' }),
          timer({ unit: 'lonely.timer', activates: null }),
        ]),
        'services.cron': env({ user: [], system: [], periodic: [], note: '' }),
      },
    });
    renderWithClient(<ServicesPage />);
    await userEvent.click(screen.getByRole('tab', { name: 'Scheduled tasks' }));
    const row = async (text: string) => within((await screen.findByText(text, undefined, WAIT)).closest('tr') as HTMLElement);
    const buttons = async (text: string) => (await row(text)).queryAllByRole('button').map((b) => b.textContent);
    expect(await buttons('apt-daily.timer')).toEqual(['Stop', 'Disable', 'Run now']);
    expect(await buttons('orphan.service')).toEqual(['Run now']);
    expect(await buttons('lonely.timer')).toEqual(['Stop', 'Disable']);
  });
});
