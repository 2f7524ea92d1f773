import { describe, expect, it, vi } from 'vitest';
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { JobEditor } from './job-editor';

const TOOLS = envelope({ rsync: true, tar: true, zstd: true, gpg: true, restic: false, borg: false, gpg_keys: [], kinds: {} });
const DESTS = envelope({ destinations: [], cloud: { rclone_installed: false, remotes: [] } });

function open(job: Record<string, unknown>, saveReply: unknown) {
  const saved: unknown[] = [];
  const bridge = installMockBridge({
    queries: {
      'backup.tools': TOOLS,
      'backup.destinations': DESTS,
      'backup.save_job': (args: unknown) => {
        saved.push(args);
        return saveReply;
      },
    },
  });
  const onClose = vi.fn();
  renderWithClient(<JobEditor job={job} onClose={onClose} />);
  return { bridge, onClose, saved };
}

describe('backup job editor', () => {
  it('a new job is saved in the module shape: schedule and gpg_recipient inside the job, empty as null', async () => {
    const { onClose, saved } = open({}, envelope({ id: 'j1' }));
    expect(screen.getByText('New backup job')).toBeInTheDocument();
    await userEvent.type(screen.getByLabelText('Name'), 't1');
    await userEvent.type(screen.getByLabelText('Sources (one absolute path per line)'), '/tmp/zb/src{enter}{enter}  /tmp/zb/more  ');
    await userEvent.type(screen.getByLabelText(/^Destination/), '/tmp/zb/dst');
    await userEvent.clear(screen.getByLabelText(/^Schedule/));
    await userEvent.click(screen.getByRole('button', { name: 'Save job' }));

    await waitFor(() => expect(onClose).toHaveBeenCalledOnce());
    expect(saved).toHaveLength(1);
    const args = saved[0] as { job: Record<string, unknown> };
    expect(Object.keys(args)).toEqual(['job']);
    expect(args.job).toMatchObject({
      id: '',
      name: 't1',
      kind: 'files',
      engine: 'rsync',
      sources: ['/tmp/zb/src', '/tmp/zb/more'],
      destination: '/tmp/zb/dst',
      schedule: null,
      gpg_recipient: null,
      retention: { keep_last: 10, keep_daily: 7, keep_weekly: 4, keep_monthly: 6 },
      enabled: true,
    });
    expect(useUiStore.getState().toasts.at(-1)).toMatchObject({ title: 'Backup job created', body: 't1' });
  });

  it("a refusal keeps the dialog open with the module's message and what was typed", async () => {
    const { onClose } = open({}, new Reject({ code: 'invalid_input', message: 'Select at least one source folder' }));
    await userEvent.type(screen.getByLabelText('Name'), 'docs');
    await userEvent.click(screen.getByRole('button', { name: 'Save job' }));
    expect(await screen.findByText('Select at least one source folder')).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Name')).toHaveValue('docs');
  });

  it('editing a stored job says so, and the update toast follows the save', async () => {
    const { onClose, saved } = open(
      { id: 'j7', name: 'home', kind: 'home', engine: 'rsync', sources: [], destination: '/media/usb', category: 'Home directory' },
      envelope({ id: 'j7' }),
    );
    expect(screen.getByText('Edit backup job')).toBeInTheDocument();
    expect(screen.getByLabelText('Sources (one absolute path per line) — leave empty for defaults')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Save job' }));
    await waitFor(() => expect(onClose).toHaveBeenCalledOnce());
    expect((saved[0] as { job: Record<string, unknown> }).job).toMatchObject({ id: 'j7', schedule: 'daily 21:00' });
    expect(useUiStore.getState().toasts.at(-1)).toMatchObject({ title: 'Backup job updated' });
  });

  it.each([
    [{ engine: 'restic' }, '<job-id>'],
    [{ id: 'j3', engine: 'borg' }, 'j3'],
  ])('a repository engine disables the mode and names the keyring entry (%o)', (job, id) => {
    open(job, envelope({}));
    expect(screen.getByLabelText('Mode')).toBeDisabled();
    expect(screen.getByText(`secret-tool lookup zorq-backup ${id}`)).toBeInTheDocument();
  });

  it('the installed software list hides engine, mode, sources and excludes', () => {
    open({ kind: 'app_list' }, envelope({}));
    expect(screen.queryByLabelText('Engine')).toBeNull();
    expect(screen.queryByLabelText('Mode')).toBeNull();
    expect(screen.queryByLabelText(/^Sources/)).toBeNull();
    expect(screen.queryByLabelText(/^Exclude patterns/)).toBeNull();
  });
});
