import { describe, expect, it } from 'vitest';
import {
  checklistBadge,
  destinationChoices,
  destinationNotes,
  engineChoices,
  engineRows,
  gpgValue,
  initialForm,
  linesOf,
  restoreAction,
  restoreLabel,
  retentionValue,
  saveArgs,
  scheduleCell,
  snapshotLabel,
} from './backup';

describe('backup status helpers', () => {
  it.each([
    [true, 'pass'],
    [false, 'warn'],
    [null, 'unknown'],
    [undefined, 'unknown'],
    ['yes', 'unknown'],
  ])('checklist done %s shows %s', (done, badge) => {
    expect(checklistBadge(done)).toBe(badge);
  });

  it.each([
    [{ enabled: true, schedule: 'daily 21:00' }, { text: 'daily 21:00' }],
    [{ enabled: true, schedule: null }, { text: 'manual' }],
    [{ enabled: true, schedule: '  ' }, { text: 'manual' }],
    // A disabled job shows the badge in place of its schedule.
    [{ enabled: false, schedule: 'daily 21:00' }, { badge: 'disabled' }],
  ])('schedule cell of %o', (row, cell) => {
    expect(scheduleCell(row)).toEqual(cell);
  });

  it('tar counts as an engine only with zstd beside it', () => {
    const rows = Object.fromEntries(
      engineRows({ rsync: true, tar: true, zstd: false, gpg: false, restic: true, borg: false, timeshift: false, secret_tool: true }),
    );
    expect(rows).toEqual({
      rsync: true,
      'tar + zstd': false,
      'GPG (encryption)': false,
      restic: true,
      BorgBackup: false,
      Timeshift: false,
      'secret-tool (keyring)': true,
    });
    // No reply: every engine reads No, never an error.
    expect(engineRows(null).every(([, on]) => on === false)).toBe(true);
  });
});

describe('restore choices', () => {
  it.each([
    [0, 'Restore complete set'],
    [1, 'Restore 1 item'],
    [12, 'Restore 12 items'],
  ])('%i selected reads %s', (n, label) => {
    expect(restoreLabel(n)).toBe(label);
  });

  it('nothing selected sends an empty path list', () => {
    expect(restoreAction('j1', '2026-12-15T09-00-00', [], '/tmp/rst')).toEqual({
      kind: 'backup_restore',
      job_id: 'j1',
      snapshot: '2026-12-15T09-00-00',
      paths: [],
      target: '/tmp/rst',
    });
  });

  it.each([
    [{ id: 'abc123', full: true, time: null }, 'abc123 (full)'],
    [{ id: 'abc123', full: false }, 'abc123'],
    [{ id: 'p1', time: 'not a time' }, 'p1 not a time'],
  ])('recovery point %o', (point, label) => {
    expect(snapshotLabel(point)).toBe(label);
  });
});

describe('job editor', () => {
  it('a new job starts with the defaults; a row keeps its id and extra members', () => {
    expect(initialForm({})).toMatchObject({
      kind: 'files',
      engine: 'rsync',
      mode: 'incremental',
      schedule: 'daily 21:00',
      retention: { keep_last: 10, keep_daily: 7, keep_weekly: 4, keep_monthly: 6 },
      enabled: true,
      gpg_recipient: null,
    });
    const row = initialForm({ id: 'j9', name: 'docs', retention: { keep_last: 3 }, category: 'Files' });
    expect(row.id).toBe('j9');
    expect(row.category).toBe('Files');
    // A partial retention keeps the other defaults.
    expect(row.retention).toEqual({ keep_last: 3, keep_daily: 7, keep_weekly: 4, keep_monthly: 6 });
  });

  it.each([
    ['/home/ana/docs\n\n  /home/ana/photos  \n', ['/home/ana/docs', '/home/ana/photos']],
    ['a\r\nb', ['a', 'b']],
    ['   \n', []],
    ['', []],
  ])('source lines of %j', (text, lines) => {
    expect(linesOf(text)).toEqual(lines);
  });

  it.each([
    [{ restic: true, borg: true }, []],
    [{ restic: false, borg: true }, ['restic']],
    [null, ['restic', 'borg']],
  ])('engines with tools %o: %o not installed', (tools, missing) => {
    const choices = engineChoices(tools);
    expect(choices.map((c) => c.value)).toEqual(['rsync', 'tar', 'restic', 'borg']);
    expect(choices.filter((c) => c.disabled).map((c) => c.value)).toEqual(missing);
    for (const c of choices) expect(c.label.endsWith(' — not installed')).toBe(c.disabled);
  });

  it.each([
    ['Ana Example <ana@example.org>', 'ana@example.org'],
    ['Backup key (2024) <backup@host.lan>', 'backup@host.lan'],
    ['0x1234ABCD no address', '0x1234ABCD no address'],
  ])('GPG key %s sends %s', (key, value) => {
    expect(gpgValue(key)).toBe(value);
  });

  it('detected destinations and cloud remotes', () => {
    expect(
      destinationChoices({
        destinations: [
          { path: '/media/ana/USB', kind: 'external', fstype: 'vfat', free: 2048, total: 4096, same_disk_as_home: false },
          { path: '/run/user/1000/gvfs/smb-share:server=nas,share=b', kind: 'network', fstype: 'fuse', free: null, total: null, same_disk_as_home: false },
        ],
        cloud: { rclone_installed: true, remotes: ['gdrive'], note: '' },
      }),
    ).toEqual([
      { value: '/media/ana/USB', label: '/media/ana/USB (external, 2.0 KB free)' },
      { value: '/run/user/1000/gvfs/smb-share:server=nas,share=b', label: '/run/user/1000/gvfs/smb-share:server=nas,share=b (network, network)' },
      { value: 'rclone:gdrive:zerlap-backup', label: '☁ gdrive (rclone cloud remote)' },
    ]);
    expect(destinationChoices(undefined)).toEqual([]);
  });

  const restic = 'Cloud destinations need the restic engine (encrypted before upload).';
  const noRclone =
    "Cloud storage (Google Drive, OneDrive, Dropbox, S3, B2 …): install rclone (sudo apt install rclone) and add a remote with 'rclone config'.";
  const noRemotes = "rclone is installed but no remotes are configured yet — run 'rclone config' in a terminal.";
  it.each([
    ['rclone:gdrive:zerlap-backup', 'tar', { rclone_installed: true, remotes: ['gdrive'] }, [restic]],
    ['rclone:gdrive:zerlap-backup', 'restic', { rclone_installed: true, remotes: ['gdrive'] }, []],
    ['/media/usb', 'rsync', { rclone_installed: false, remotes: [] }, [noRclone]],
    ['/media/usb', 'rsync', { rclone_installed: true, remotes: [] }, [noRemotes]],
    ['rclone:x:y', 'rsync', undefined, [restic]],
    ['/media/usb', 'rsync', undefined, []],
  ])('destination %s with %s', (dest, engine, cloud, notes) => {
    expect(destinationNotes(dest, engine, cloud)).toEqual(notes);
  });

  it.each([
    ['3', 3],
    ['0', 0],
    ['', 0],
    ['abc', 0],
  ])('retention field %j is %i', (text, n) => {
    expect(retentionValue(text)).toBe(n);
  });

  it('saving sends gpg_recipient and schedule inside the job, empty ones as null', () => {
    const form = initialForm({ id: 'j1', name: 't1', schedule: '  ', gpg_recipient: '' });
    const args = saveArgs(form);
    expect(Object.keys(args)).toEqual(['job']);
    expect(args.job.schedule).toBeNull();
    expect(args.job.gpg_recipient).toBeNull();
    expect(args.job.id).toBe('j1');
    const kept = saveArgs(initialForm({ schedule: 'weekly sun 10:00', gpg_recipient: 'ana@example.org' }));
    expect(kept.job.schedule).toBe('weekly sun 10:00');
    expect(kept.job.gpg_recipient).toBe('ana@example.org');
  });
});
