import { describe, expect, it } from 'vitest';
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useConfirmStore } from '@/lib/confirm';
import { useUiStore } from '@/lib/store';
import { envelope, task } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import AutomationPage from './index';

const row = {
  id: 'a1',
  name: 'Nightly report',
  enabled: true,
  trigger: { type: 'schedule', schedule: 'daily 03:00' },
  action: { type: 'report', kind: 'weekly' },
  retry: { max: 1, delay_minutes: 15 },
  last_run: null,
  last_result: null,
  last_detail: null,
  created: '2026-12-01T00:00:00Z',
  require_approval: false,
  pending_since: null,
  trigger_text: 'daily 03:00',
  action_text: 'Generate report',
  permissions: 'user',
  next_run: '2026-12-16T03:00:00Z',
};
const base = {
  'automation.list': envelope([row]),
  'automation.templates': envelope([{ name: 'Send a hello', trigger: { type: 'schedule', schedule: 'daily 09:00' }, action: { type: 'notify', message: 'hello' } }]),
  'automation.history': envelope({ runs: [], failed: 0 }),
  'automation.pending': envelope([]),
  'automation.events': envelope([{ id: 'usb_connected', label: 'USB device connected' }]),
  'backup.jobs': envelope([]),
};

async function pick(user: ReturnType<typeof userEvent.setup>, label: string, option: string) {
  await user.click(screen.getByRole('combobox', { name: label }));
  await user.click(await screen.findByRole('option', { name: option }));
}

describe('automations tab', () => {
  it('a template opens the editor; changing the action drops its members; a refused save stays open with the reason', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({ queries: { ...base, 'automation.save': new Reject({ code: 'invalid_input', message: 'Name required' }) } });
    renderWithClient(<AutomationPage />);
    await user.click(await screen.findByRole('tab', { name: 'Automations' }));
    await pick(user, 'Templates', 'Send a hello');
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('New automation')).toBeInTheDocument();
    expect(within(dialog).getByLabelText('Message')).toHaveValue('hello');
    // The selector shows its first option again.
    expect(screen.getByRole('combobox', { name: 'Templates', hidden: true })).toHaveTextContent('From template…');
    await pick(user, 'Action', 'Generate report');
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await within(dialog).findByText('Name required')).toBeInTheDocument();
    const sent = bridge.queryCalls('automation.save')[0][1].args as { automation: { action: unknown; name: string } };
    // An untouched report selector writes no kind; the message went with the old action.
    expect(sent.automation.action).toEqual({ type: 'report' });
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('a disabled rule shows paused; cancelling delete sends nothing; a row click edits it', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({ queries: { ...base, 'automation.list': envelope([{ ...row, enabled: false }]), 'automation.delete': envelope({ deleted: 'a1' }) } });
    renderWithClient(<AutomationPage />);
    await user.click(await screen.findByRole('tab', { name: 'Automations' }));
    expect(await screen.findByText('paused')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Resume' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(useConfirmStore.getState().shown?.title).toBe('Delete automation "Nightly report"?'));
    useConfirmStore.getState().shown!.answer(false);
    expect(bridge.queryCalls('automation.delete')).toHaveLength(0);
    await user.click(screen.getByText('daily 03:00'));
    expect(await screen.findByText('Edit automation')).toBeInTheDocument();
  });
});

describe('overview', () => {
  it('counts running automations of this window and shows no approvals card without pending runs', async () => {
    installMockBridge({ queries: { ...base, 'automation.history': envelope({ runs: [{ result: 'success' }, { result: 'failed' }, { result: 'success' }], failed: 1 }) } });
    useUiStore.getState().setTasks([task({ id: 't1', module: 'automation', title: 'n1', status: 'running' }), task({ id: 't2', module: 'services' })]);
    renderWithClient(<AutomationPage />);
    expect(await screen.findByText('in this window')).toBeInTheDocument();
    expect(screen.getByText('n1 — cancel from the Tasks panel.')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByText('1 enabled')).toBeInTheDocument());
    expect(screen.queryByText('Waiting for your approval')).toBeNull();
  });

  it('approving names the rule in curly quotes', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({ queries: { ...base, 'automation.pending': envelope([{ ...row, pending_since: '2026-12-15T09:00:00Z' }]), 'automation.approve': envelope({ task_id: 't9' }) } });
    renderWithClient(<AutomationPage />);
    await user.click(await screen.findByRole('button', { name: 'Approve & run' }));
    await waitFor(() => expect(useUiStore.getState().toasts.at(-1)?.title).toBe('Approved “Nightly report”'));
    expect(bridge.queryCalls('automation.approve')[0][1].args).toEqual({ id: 'a1', approve: true });
  });
});
