import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ActionButton, PrivilegedReadButton } from '@/components/action-button';
import { connectEventBridge, openTasks } from '@/lib/events';
import { useUiStore } from '@/lib/store';
import type { Task } from '@/lib/types';
import { actionPlan, task } from '@/test/fixtures';
import { installMockBridge, Reject, type MockBridge } from '@/test/mockBridge';
import { flush, renderWithClient } from '@/test/render';
import { ActionDialog, finishedLine, isConfirmed, LOG_SHOWN } from './ActionDialog';
import type { ActionRequest } from '@/lib/actions.generated';

const store = () => useUiStore.getState();
const ACTION: ActionRequest = { kind: 'service', unit: 'cups.service', op: 'restart' };

const plan = (over: Record<string, unknown> = {}) =>
  actionPlan('Restart cups.service', {
    summary: 'Stops and starts the print service.',
    details: ['systemctl restart cups.service'],
    commands: ['systemctl restart cups.service'],
    recovery: 'Start it again with systemctl start cups.service',
    ...over,
  });

let disconnect: (() => void) | undefined;
afterEach(() => {
  disconnect?.();
  disconnect = undefined;
});

/** The dialog with the event bridge, as the shell mounts them. */
async function setup(commands: Record<string, unknown> = {}) {
  const bridge = installMockBridge({
    commands: { action_preview: plan(), action_execute: 't1', tasks_list: [], ...commands },
    queries: { 'app.prefs': { data: {} } },
  });
  const view = renderWithClient(<ActionDialog />);
  disconnect = connectEventBridge(view.client);
  await act(flush);
  return { bridge, ...view };
}

async function open(options: Parameters<ReturnType<typeof store>['requestAction']>[1] = {}, action: ActionRequest = ACTION) {
  act(() => store().requestAction(action, options));
  await act(flush);
}

function emit(bridge: MockBridge, t: Task) {
  act(() => bridge.emit('task', t));
}

const executeCalls = (bridge: MockBridge) => bridge.invoke.mock.calls.filter(([c]) => c === 'action_execute');

describe('action dialog states', () => {
  it('previews, then shows the plan with its sections and risk', async () => {
    let answer!: (v: unknown) => void;
    const { bridge } = await setup({ action_preview: () => new Promise((r) => (answer = r)) });
    await open();
    expect(screen.getByRole('dialog')).toHaveTextContent('Preparing…');
    expect(screen.getByText('Validating and building a preview (dry run)…')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Run' })).toBeDisabled();
    expect(bridge.invoke).toHaveBeenCalledWith('action_preview', { action: ACTION });

    await act(async () => answer(plan({ risk: 'high', warnings: ['Print jobs are lost'], privileged: true, polkit: true, undo: 'none needed' })));
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveTextContent('Restart cups.service');
    expect(dialog).toHaveTextContent('Risk: high');
    expect(dialog).toHaveTextContent('Administrator');
    expect(dialog).toHaveTextContent('PolicyKit may prompt');
    for (const heading of ['What will happen', 'Warnings', 'Exact operations']) expect(screen.getByText(heading)).toBeInTheDocument();
    expect(dialog).toHaveTextContent('Undo: none needed');
    expect(dialog).toHaveTextContent('Recovery: Start it again');
    const run = screen.getByRole('button', { name: 'Authenticate & run' });
    expect(run).toBeEnabled();
    expect(run.className).toMatch(/bg-destructive/);
  });

  it('shows a failed preview with no way to run', async () => {
    await setup({ action_preview: new Reject({ code: 'protected', message: 'The root folder is protected' }) });
    await open();
    expect(screen.getByRole('dialog')).toHaveTextContent('The root folder is protected');
    expect(screen.getByRole('button', { name: 'Run' })).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(store().pendingAction).toBeNull();
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ['a missing prefs record', {}, true],
    ['show_commands true', { show_commands: true }, true],
    ['show_commands false', { show_commands: false }, false],
  ])('with %s the exact operations show: %s', async (_l, prefs, shown) => {
    await setup();
    act(() => store().setPrefs(prefs));
    await open();
    expect(screen.queryByText('Exact operations') !== null).toBe(shown);
  });

  it.each<[string, string, boolean]>([
    ['nothing typed', '', false],
    ['another letter case typed', 'delete', false],
    ['the phrase typed in blanks', '  DELETE ', true],
    ['the phrase typed', 'DELETE', true],
    ['a longer text typed', 'DELETE!', false],
  ])('with the phrase DELETE and %s, Run is enabled: %s', async (_l, typed, enabled) => {
    expect(isConfirmed('DELETE', typed)).toBe(enabled);
    const { bridge } = await setup({ action_preview: plan({ confirm_phrase: 'DELETE' }) });
    await open();
    const input = screen.getByLabelText(/to confirm/);
    expect(input).toHaveFocus();
    if (typed) await userEvent.type(input, typed);
    const run = screen.getByRole('button', { name: 'Run' });
    expect(run.hasAttribute('disabled')).toBe(!enabled);
    if (enabled) {
      await userEvent.click(run);
      // The untrimmed text goes to the program, which trims it itself.
      expect(executeCalls(bridge)[0][1]).toEqual({ action: ACTION, confirm: typed, plan: null });
    }
  });

  it('runs a plan without a phrase at once with null as the confirmation', async () => {
    const { bridge } = await setup();
    await open();
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(executeCalls(bridge)[0][1]).toEqual({ action: ACTION, confirm: null, plan: null });
  });

  it('hands back the digest of the plan shown, with the typed phrase', async () => {
    const digest = { kind: 'service_restart', arguments: { unit: 'cups.service' }, risk: 'high', confirm_phrase: 'cups.service', removes: [], commands: ['x'] };
    const { bridge } = await setup({ action_preview: plan({ confirm_phrase: 'cups.service', digest }) });
    await open();
    await userEvent.type(screen.getByLabelText(/to confirm/), 'cups.service');
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(executeCalls(bridge)[0][1]).toEqual({ action: ACTION, confirm: 'cups.service', plan: digest });
  });

  it('offers to try again a plan that cannot run yet, and plans afresh', async () => {
    let busy = true;
    const busyText = 'The package manager is busy: held by unattended-upgr (pid 4242). Try again when it has finished.';
    const { bridge } = await setup({
      action_preview: () => (busy ? Promise.reject({ code: 'not_available', message: busyText }) : Promise.resolve(plan())),
    });
    await open();
    expect(screen.getByRole('dialog')).toHaveTextContent(busyText);
    expect(screen.getByRole('button', { name: 'Run' })).toBeDisabled();
    busy = false;
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(flush);
    expect(screen.getByText('What will happen')).toBeInTheDocument();
    expect(screen.queryByText(busyText)).toBeNull();
    expect(bridge.invoke.mock.calls.filter(([c]) => c === 'action_preview')).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Run' })).toBeEnabled();
  });

  it('keeps the plan and shows a refused execution above it', async () => {
    await setup({ action_execute: new Reject({ code: 'invalid_input', message: "Type 'DELETE' to confirm this operation" }) });
    await open();
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    expect(screen.getByText("Type 'DELETE' to confirm this operation")).toBeInTheDocument();
    expect(screen.getByText('What will happen')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Run' })).toBeEnabled();
  });

  it('follows the running task: stage, progress, log and cancel', async () => {
    const { bridge } = await setup({ task_cancel: new Reject('This task cannot be safely cancelled at its current stage') });
    await open();
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    const log = Array.from({ length: 350 }, (_, i) => `line ${i + 1}`);
    emit(bridge, task({ stage: 'Restarting', progress: null, log, cancellable: true }));
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveTextContent('Restarting');
    expect(screen.getByRole('progressbar', { name: 'Operation progress' })).not.toHaveAttribute('aria-valuenow');
    expect(screen.getByText('Output (350 lines)')).toBeInTheDocument();
    const shown = dialog.querySelector('pre')!.textContent!.split('\n');
    expect(shown).toHaveLength(LOG_SHOWN);
    expect(shown[0]).toBe('line 151');
    expect(shown[199]).toBe('line 350');
    expect(dialog).toHaveTextContent('You can close this dialog; the task continues in Tasks.');
    expect(screen.queryByText('What will happen')).toBeNull();

    emit(bridge, task({ stage: 'Restarting', progress: 0, cancellable: false }));
    expect(screen.getByRole('progressbar', { name: 'Operation progress' })).toHaveAttribute('aria-valuenow', '0');
    expect(dialog).toHaveTextContent('This stage cannot be safely cancelled.');

    emit(bridge, task({ progress: 40, cancellable: true }));
    await userEvent.click(screen.getByRole('button', { name: 'Cancel operation' }));
    expect(bridge.invoke).toHaveBeenCalledWith('task_cancel', { id: 't1' });
    expect(await screen.findByText('This task cannot be safely cancelled at its current stage')).toBeInTheDocument();
  });

  it.each<[string, Partial<Task>, string]>([
    ['verified', { status: 'success', result: { verification: { status: 'verified', detail: 'cups is active' } } }, 'Completed and verified'],
    ['unverifiable', { status: 'success', result: { verification: { status: 'unverifiable', detail: 'no check' } } }, 'Completed (not verified)'],
    ['without verification', { status: 'success', result: {} }, 'Completed (not verified)'],
    ['partial', { status: 'partial', result: { verification: { status: 'failed', detail: 'still inactive' } } }, 'Completed, but verification failed'],
    ['cancelled', { status: 'cancelled' }, 'Cancelled'],
    ['failed', { status: 'failed', error: { code: 'command_failed', message: 'exit 1' } }, 'Failed'],
    ['an unknown status', { status: 'exploded' }, 'Failed'],
  ])('a task that ends %s reads the line %#', (_l, over, text) => {
    expect(finishedLine(task(over)).text).toBe(text);
  });

  it('shows the end: verification box, error, recovery for a failure, result and a closed log', async () => {
    const renderResult = vi.fn((out: unknown) => <p>result: {String(out)}</p>);
    const { bridge } = await setup();
    await open({ renderResult });
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    emit(bridge, task({ log: ['a'] }));
    expect(renderResult).not.toHaveBeenCalled();
    emit(
      bridge,
      task({
        status: 'failed',
        log: ['a', 'b'],
        result: { output: 'out text', verification: { status: 'failed', detail: 'unit inactive' } },
        error: { code: 'command_failed', message: 'systemctl exited with code 1', recovery: 'Check the unit' },
      }),
    );
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveTextContent('Failed');
    expect(dialog).toHaveTextContent('Verification (failed): unit inactive');
    expect(dialog).toHaveTextContent('systemctl exited with code 1');
    expect(dialog).toHaveTextContent('How to fix: Check the unit');
    expect(dialog).toHaveTextContent('Recovery: Start it again with systemctl start cups.service');
    expect(screen.getByText('result: out text')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Output \(2 lines\)/ })).toHaveAttribute('aria-expanded', 'false');
    await userEvent.keyboard('{Escape}');
    expect(store().pendingAction).toBeNull();
  });

  it.each<[string, unknown]>([
    ['absent', undefined],
    ['null', null],
    ['empty', ''],
  ])('does not draw the result when the output is %s', async (_l, output) => {
    const renderResult = vi.fn(() => <p>drawn</p>);
    const { bridge } = await setup();
    await open({ renderResult });
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    emit(bridge, task());
    emit(bridge, task({ status: 'success', result: output === undefined ? {} : { output } }));
    expect(renderResult).not.toHaveBeenCalled();
  });

  it('keeps a result drawing that throws inside the dialog', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { bridge } = await setup();
    await open({
      renderResult: () => {
        throw new Error('bad page code');
      },
    });
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    emit(bridge, task());
    emit(bridge, task({ status: 'success', result: { output: 1 } }));
    expect(screen.getByRole('dialog')).toHaveTextContent('bad page code');
  });
});

describe('the end of a started action', () => {
  it('Escape while the task runs closes the dialog; the end still gives one toast and one onDone', async () => {
    const onDone = vi.fn();
    const { bridge, client } = await setup();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    await open({ onDone, invalidate: ['system.overview'] });
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    emit(bridge, task());
    await userEvent.keyboard('{Escape}');
    expect(store().pendingAction).toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store().tasks.get('t1')?.status).toBe('running');

    emit(bridge, task({ status: 'success', result: { verification: { status: 'verified', detail: 'ok' } } }));
    emit(bridge, task({ status: 'success' }));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onDone.mock.calls[0][0]).toMatchObject({ id: 't1', status: 'success' });
    expect(store().toasts.filter((t) => t.title.startsWith('Completed:'))).toHaveLength(1);
    // The named query is marked stale; the bridge's refresh fetches what is in use, once.
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['system.overview'], refetchType: 'none' });
    expect(invalidate).toHaveBeenCalledWith();
  });

  it.each<[string, string[] | undefined, unknown[][]]>([
    ['no list', undefined, [[{ refetchType: 'none' }]]],
    ['an empty list', [], []],
    ['two names', ['a.b', 'c.d'], [[{ queryKey: ['a.b'], refetchType: 'none' }], [{ queryKey: ['c.d'], refetchType: 'none' }]]],
  ])('with %s to invalidate, the task end marks accordingly', async (_l, names, calls) => {
    const { bridge, client } = await setup();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    await open({ invalidate: names });
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    emit(bridge, task());
    invalidate.mockClear();
    emit(bridge, task({ status: 'success' }));
    // The last call is the bridge's own refresh of everything in use.
    expect(invalidate.mock.calls.slice(0, -1)).toEqual(calls);
    expect(invalidate.mock.calls.at(-1)).toEqual([]);
  });

  it('runs onDone at once for a task that ended before its id came back', async () => {
    const onDone = vi.fn();
    let reply!: (id: string) => void;
    const { bridge } = await setup({ action_execute: () => new Promise((r) => (reply = r)) });
    await open({ onDone });
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    emit(bridge, task());
    emit(bridge, task({ status: 'success' }));
    expect(onDone).not.toHaveBeenCalled();
    await act(async () => reply('t1'));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('dialog')).toHaveTextContent('Completed (not verified)');
  });

  it('"Open tasks" closes a dialog that follows a task, then opens the drawer', async () => {
    const { bridge } = await setup();
    await open();
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    emit(bridge, task());
    const started = store().toasts.find((t) => t.title.startsWith('Started:'))!;
    act(() => started.action!.onClick());
    expect(store().pendingAction).toBeNull();
    expect(store().taskDrawer).toBe(true);
  });

  it('"Open tasks" leaves a dialog that has started nothing', async () => {
    await setup();
    await open();
    act(() => openTasks());
    expect(store().pendingAction).not.toBeNull();
    expect(store().taskDrawer).toBe(true);
  });
});

describe('replies for an earlier request', () => {
  it('a preview for a replaced request is dropped', async () => {
    const answers: ((v: unknown) => void)[] = [];
    await setup({ action_preview: () => new Promise((r) => answers.push(r)) });
    await open({}, { kind: 'service', unit: 'a', op: 'restart' });
    await open({}, { kind: 'service', unit: 'b', op: 'restart' });
    await act(async () => answers[0](plan({ title: 'Plan of A' })));
    expect(screen.getByRole('dialog')).toHaveTextContent('Preparing…');
    await act(async () => answers[1](plan({ title: 'Plan of B' })));
    expect(screen.getByRole('dialog')).toHaveTextContent('Plan of B');
    expect(screen.queryByText('Plan of A')).toBeNull();
  });

  it('an execute reply after the dialog was closed still keeps onDone with its task', async () => {
    const onDone = vi.fn();
    let reply!: (id: string) => void;
    const { bridge } = await setup({ action_execute: () => new Promise((r) => (reply = r)) });
    await open({ onDone });
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    act(() => store().clearAction());
    await open({}, { kind: 'wifi_rescan' });
    await act(async () => reply('t1'));
    // The newer request is not taken over by the older task.
    expect(store().pendingAction?.taskId).toBeUndefined();
    expect(screen.getByRole('dialog')).not.toHaveTextContent('You can close this dialog');
    emit(bridge, task());
    emit(bridge, task({ status: 'success' }));
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});

describe('action buttons', () => {
  it('opens the dialog without reaching a clickable row, and carries the kind for help', async () => {
    await setup();
    const row = vi.fn();
    renderWithClient(
      <div onClick={row}>
        <ActionButton action={ACTION}>Restart</ActionButton>
      </div>,
    );
    const button = screen.getByRole('button', { name: 'Restart' });
    expect(button).toHaveAttribute('data-help-action', 'service');
    await userEvent.click(button);
    expect(row).not.toHaveBeenCalled();
    expect(store().pendingAction?.action).toEqual(ACTION);
  });

  it('a privileged read refreshes nothing and shows the data it read', async () => {
    const { bridge } = await setup();
    renderWithClient(<PrivilegedReadButton what="ufw_status" />);
    await userEvent.click(screen.getByRole('button', { name: 'Load (administrator)' }));
    expect(store().pendingAction).toMatchObject({ action: { kind: 'privileged_read', what: 'ufw_status' }, invalidate: [] });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Run' })).toBeEnabled());
    await userEvent.click(screen.getByRole('button', { name: 'Run' }));
    emit(bridge, task());
    emit(bridge, task({ status: 'success', result: { output: { data: 'Status: active' } } }));
    expect(within(screen.getByRole('dialog')).getByText('Status: active')).toBeInTheDocument();
  });
});
