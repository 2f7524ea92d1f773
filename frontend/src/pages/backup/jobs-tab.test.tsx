import { afterEach, describe, expect, it } from 'vitest';
import { act, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { connectEventBridge } from '@/lib/events';
import { useUiStore } from '@/lib/store';
import type { Note, Task } from '@/lib/types';
import { ActionDialog } from '@/shell/ActionDialog';
import { actionPlan, envelope, task } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { flush, renderWithClient } from '@/test/render';
import { JobsTab } from './jobs-tab';

const store = () => useUiStore.getState();

const JOB = { id: 'j1', name: 'Docs', category: 'Files', engine: 'rsync', mode: 'full', destination: '/media/usb/docs', schedule: null };
const run = (over: Partial<Task> = {}) => task({ id: 'b1', title: 'Run backup: Docs', module: 'backup', cancellable: true, ...over });
const RETENTION_FAILED = { status: 'failed', error: { code: 'command_failed', message: 'rsync snapshot folder busy' } };
const OLD_KEPT = 'Old backups were not removed: rsync snapshot folder busy';

let disconnect: (() => void) | undefined;
afterEach(() => {
  disconnect?.();
  disconnect = undefined;
});

describe('backup jobs: one run, one outcome toast', () => {
  // Each run: the notes the back end raises while the task is still running,
  // then the task's end, in the order the window receives them.
  it.each<[string, Note[], Partial<Task>, object]>([
    [
      'a success',
      [{ title: 'Completed: Run backup: Docs', severity: 'info', module: 'backup', body: '' }],
      { status: 'success', result: { verification: { status: 'verified', detail: '12 files copied' } } },
      { variant: 'success', title: 'Completed: Run backup: Docs', body: '12 files copied' },
    ],
    [
      'a success whose retention failed, as the action reports it',
      [
        { title: "Backup 'Docs': old backups were not removed", severity: 'warning', module: 'backup', body: 'rsync snapshot folder busy' },
        { title: 'Completed: Run backup: Docs', severity: 'info', module: 'backup', body: '' },
      ],
      {
        status: 'success',
        result: {
          output: { retention: RETENTION_FAILED },
          verification: { status: 'verified', detail: `12 files copied; ${OLD_KEPT}` },
        },
      },
      { variant: 'warning', title: 'Completed with a warning: Run backup: Docs', body: `12 files copied; ${OLD_KEPT}` },
    ],
    [
      'a scheduled success whose retention failed',
      [{ title: "Backup 'Docs': old backups were not removed", severity: 'warning', module: 'backup', body: 'rsync snapshot folder busy' }],
      { status: 'success', result: { verification: { status: 'verified', detail: `Snapshot created; ${OLD_KEPT}` }, retention: RETENTION_FAILED } },
      { variant: 'warning', title: 'Completed with a warning: Run backup: Docs', body: `Snapshot created; ${OLD_KEPT}` },
    ],
    [
      'a failure',
      [
        { title: "Backup 'Docs' failed", severity: 'critical', module: 'backup', body: 'destination not mounted' },
        { title: 'Operation failed: Run backup: Docs', severity: 'warning', module: 'backup', body: 'Open Tasks/History for details and recovery steps' },
      ],
      { status: 'failed', error: { code: 'not_available', message: 'destination not mounted', recovery: 'Connect the drive' } },
      { variant: 'error', title: 'Failed: Run backup: Docs', body: 'destination not mounted\nHow to fix: Connect the drive' },
    ],
  ])('%s gives exactly one toast telling it', async (_label, notes, end, toast) => {
    const bridge = installMockBridge({
      commands: { action_preview: actionPlan('Run backup: Docs'), action_execute: 'b1', tasks_list: [] },
      queries: { 'backup.jobs': envelope([JOB]), 'app.prefs': envelope({}) },
    });
    const view = renderWithClient(
      <>
        <JobsTab onEdit={() => {}} />
        <ActionDialog />
      </>,
    );
    disconnect = connectEventBridge(view.client);
    await userEvent.click(await screen.findByRole('button', { name: 'Back up now' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Run' }));
    await act(flush);

    act(() => bridge.emit('task', run({ stage: 'Copying' })));
    for (const note of notes) act(() => bridge.emit('alert', note));
    act(() => bridge.emit('task', run(end)));

    const told = store().toasts.filter((t) => !t.title.startsWith('Started:'));
    expect(told).toHaveLength(1);
    expect(told[0]).toMatchObject(toast);
  });
});
