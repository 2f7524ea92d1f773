import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { confirmDialog, infoDialog } from '@/lib/confirm';
import { useUiStore } from '@/lib/store';
import { envelope, task } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { flush, renderWithClient } from '@/test/render';
import { ConfirmDialog } from './ConfirmDialog';
import { FirstRunDialog } from './FirstRunDialog';
import { orderTasks, TaskDrawer } from './TaskDrawer';
import { ToastStack } from './ToastStack';

const store = () => useUiStore.getState();
afterEach(() => vi.useRealTimers());

describe('task drawer', () => {
  it('orders running tasks first, each part newest first by the instant, not the text', () => {
    const tasks = [
      task({ id: 'f-old', status: 'success', started: '2025-03-01T08:00:00+01:00' }),
      task({ id: 'r-old', started: '2025-03-01T09:00:00+01:00' }),
      // Later in time though its text sorts lower: another offset (the clocks changed).
      task({ id: 'f-new', status: 'failed', started: '2025-03-01T09:30:00+00:00' }),
      task({ id: 'r-new', started: '2025-03-01T10:00:00+01:00' }),
      task({ id: 'f-mid', status: 'partial', started: '2025-03-01T09:45:00+01:00' }),
      task({ id: 'f-bad', status: 'cancelled', started: 'yesterday' }),
    ];
    expect(orderTasks(tasks).map((t) => t.id)).toEqual(['r-new', 'r-old', 'f-new', 'f-mid', 'f-old', 'f-bad']);
  });

  it('lists the tasks with their state and offers Cancel only where allowed', async () => {
    const bridge = installMockBridge({ commands: { task_cancel: new Reject('This task cannot be safely cancelled at its current stage') } });
    renderWithClient(<TaskDrawer />);
    act(() => {
      store().setTasks([
        task({ id: 'a', title: 'Scan downloads', progress: 30, cancellable: true }),
        task({ id: 'b', title: 'Update index', progress: null, cancellable: false }),
        task({ id: 'c', title: 'Restart cups', status: 'partial', result: { verification: { status: 'failed', detail: 'cups inactive' } } }),
        task({ id: 'd', title: 'Remove kernel', status: 'failed', error: { code: 'command_failed', message: 'apt exited with code 100' } }),
      ]);
      store().setTaskDrawer(true);
    });
    const drawer = screen.getByRole('dialog', { name: 'Background tasks' });
    expect(within(drawer).getByRole('progressbar', { name: 'Scan downloads' })).toHaveAttribute('aria-valuenow', '30');
    expect(within(drawer).getByRole('progressbar', { name: 'Update index' })).not.toHaveAttribute('aria-valuenow');
    expect(within(drawer).getAllByRole('button', { name: 'Cancel' })).toHaveLength(1);
    expect(within(drawer).getByText('partial').className).toMatch(/caution/);
    expect(within(drawer).getByText('cups inactive')).toBeInTheDocument();
    expect(within(drawer).getByText('apt exited with code 100')).toHaveClass('text-destructive');
    await userEvent.click(within(drawer).getByRole('button', { name: 'Cancel' }));
    expect(bridge.invoke).toHaveBeenCalledWith('task_cancel', { id: 'a' });
    await act(flush);
    expect(within(drawer).getAllByRole('listitem')).toHaveLength(4);

    await userEvent.click(within(drawer).getByRole('button', { name: 'Open operation history' }));
    expect(store().taskDrawer).toBe(false);
    expect(store().page).toBe('tasks');
  });

  it('says when the session has no task', () => {
    renderWithClient(<TaskDrawer />);
    act(() => store().setTaskDrawer(true));
    expect(screen.getByText('No tasks in this session.')).toBeInTheDocument();
  });
});

describe('toasts', () => {
  it('count down, pause while hovered and go after the rest of their time', async () => {
    vi.useFakeTimers();
    renderWithClient(<ToastStack />);
    act(() => void store().toast({ title: 'Saved', duration: 5000 }));
    const toast = screen.getByRole('status');
    act(() => vi.advanceTimersByTime(2000));
    fireEvent.pointerEnter(toast);
    act(() => vi.advanceTimersByTime(10_000));
    expect(screen.getByText('Saved')).toBeInTheDocument();
    fireEvent.pointerLeave(toast);
    act(() => vi.advanceTimersByTime(2999));
    expect(screen.getByText('Saved')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('Saved')).toBeNull();
  });

  it.each<[string, object, string, number]>([
    ['an error', { variant: 'error' }, 'alert', 9000],
    ['a notice', {}, 'status', 5000],
    ['an unknown variant', { variant: 'odd' }, 'status', 5000],
  ])('%s is announced as %s and lasts %i ms', (_l, over, role, ms) => {
    vi.useFakeTimers();
    renderWithClient(<ToastStack />);
    act(() => void store().toast({ title: 'T', ...over } as never));
    expect(screen.getByRole(role)).toHaveTextContent('T');
    act(() => vi.advanceTimersByTime(ms - 1));
    expect(screen.queryByText('T')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('T')).toBeNull();
  });

  it('runs an action and then dismisses; the dismiss button removes at once; a sixth evicts the oldest', async () => {
    renderWithClient(<ToastStack />);
    const onClick = vi.fn();
    act(() => void store().toast({ title: 'Started', body: 'line 1\nline 2', action: { label: 'Open tasks', onClick } }));
    await userEvent.click(screen.getByRole('button', { name: 'Open tasks' }));
    expect(onClick).toHaveBeenCalledOnce();
    expect(screen.queryByText('Started')).toBeNull();

    act(() => {
      for (let i = 1; i <= 6; i++) store().toast({ title: `n${i}` });
    });
    expect(screen.queryByText('n1')).toBeNull();
    expect(screen.getAllByRole('status')).toHaveLength(5);
    await userEvent.click(screen.getAllByRole('button', { name: 'Dismiss notification' })[0]);
    expect(screen.queryByText('n2')).toBeNull();
  });
});

describe('first-run dialog', () => {
  const info = (over: object = {}) =>
    envelope({
      first_run: true,
      previous_crash: null,
      os: { supported: true, pretty: 'Ubuntu 24.04.1 LTS', message: 'Supported Ubuntu release' },
      journal_access: false,
      admin: true,
      missing: [
        { name: 'smartmontools', features: ['SMART health'], install: 'sudo apt install smartmontools' },
        { name: 'UFW firewall', features: ['Firewall'], install: 'sudo apt install ufw' },
        { name: 'BlueZ', features: ['Bluetooth'], install: 'sudo apt install bluez' },
      ],
      ...over,
    });

  it('welcomes with the three checks and the missing tools, and saves on Continue', async () => {
    const bridge = installMockBridge({ queries: { 'app.first_run': info(), 'app.save_prefs': envelope({ first_run_done: true }) } });
    renderWithClient(<FirstRunDialog />);
    const dialog = await screen.findByRole('dialog', { name: 'Welcome to Zerlap Orvan' });
    expect(dialog).toHaveTextContent('Ubuntu 24.04.1 LTS — Supported Ubuntu release');
    expect(dialog).toHaveTextContent('System logs need the adm group');
    expect(within(dialog).getByText('System logs need the adm group').previousSibling).toHaveAttribute('aria-label', 'Attention');
    expect(dialog).toHaveTextContent('Your account can authorise administrator operations');
    expect(dialog).toHaveTextContent('Optional tools not installed (3):');
    expect(within(dialog).getByText('sudo apt install ufw').tagName).toBe('CODE');
    await userEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.queryCalls('app.save_prefs')[0][1]).toMatchObject({ args: { prefs: { first_run_done: true } } });
    await act(flush);
    expect(store().prefs).toEqual({ first_run_done: true });
  });

  it('after a crash of a later session says only that, and Escape saves too', async () => {
    const bridge = installMockBridge({
      queries: { 'app.first_run': info({ first_run: false, previous_crash: { ts: '2025-03-01T09:00:00+01:00' } }), 'app.save_prefs': new Reject('no') },
    });
    renderWithClient(<FirstRunDialog />);
    const dialog = await screen.findByRole('dialog', { name: 'Recovered from an unexpected shutdown' });
    expect(dialog).toHaveTextContent('The previous session ended unexpectedly (2025-03-01T09:00:00+01:00).');
    expect(dialog).not.toHaveTextContent('adm group');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.queryCalls('app.save_prefs')).toHaveLength(1);
  });

  it.each<[string, unknown]>([
    ['a done first run', envelope({ first_run: false, previous_crash: null })],
    ['a failing query', new Reject({ code: 'internal', message: 'x' })],
  ])('shows nothing for %s', async (_l, reply) => {
    installMockBridge({ queries: { 'app.first_run': reply } });
    renderWithClient(<FirstRunDialog />);
    await act(flush);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('confirmation dialog', () => {
  it('asks with a bare title and answers false on Escape', async () => {
    renderWithClient(<ConfirmDialog />);
    let answer: Promise<boolean>;
    act(() => void (answer = confirmDialog('Reset preferences?')));
    expect(screen.getByRole('dialog', { name: 'Reset preferences?' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Confirm' })).toBeInTheDocument();
    await userEvent.keyboard('{Escape}');
    await expect(answer!).resolves.toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a destructive request resolves true on its button', async () => {
    renderWithClient(<ConfirmDialog />);
    let answer: Promise<boolean>;
    act(() => void (answer = confirmDialog({ title: 'Reset?', body: 'All settings', confirmLabel: 'Reset', destructive: true })));
    const reset = screen.getByRole('button', { name: 'Reset' });
    expect(reset.className).toMatch(/bg-destructive/);
    await userEvent.click(reset);
    await expect(answer!).resolves.toBe(true);
  });

  it('a notice has only Close, which answers true', async () => {
    renderWithClient(<ConfirmDialog />);
    let answer: Promise<boolean>;
    act(() => void (answer = infoDialog('Exported', 'Saved to ~/export.json')));
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    await userEvent.click(screen.getAllByRole('button', { name: 'Close' }).find((b) => b.textContent === 'Close')!);
    await expect(answer!).resolves.toBe(true);
  });

  it('a second request answers the first with false and takes its place', async () => {
    renderWithClient(<ConfirmDialog />);
    let first: Promise<boolean>;
    let second: Promise<boolean>;
    act(() => void (first = confirmDialog('First?')));
    act(() => void (second = confirmDialog('Second?')));
    await expect(first!).resolves.toBe(false);
    expect(screen.getByRole('dialog', { name: 'Second?' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    await expect(second!).resolves.toBe(true);
  });
});
