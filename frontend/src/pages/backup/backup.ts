// The backup page's choices that depend only on data: badges, labels, the
// editor's starting state, what it warns about and what it sends.
import { countOf, formatBytes, formatDateTime } from '@/lib/format';
import type { BackupDestinations, BackupJob, BackupTools } from '@/lib/queries';
import { listOf, memberOf, textOf } from '@/lib/text';
import type { ActionRequest } from '@/lib/actions.generated';

/** The checklist badge: null means it cannot be told. */
export function checklistBadge(done: unknown): 'pass' | 'warn' | 'unknown' {
  if (done === true) return 'pass';
  if (done === false) return 'warn';
  return 'unknown';
}

/** The schedule cell of a job row. */
export function scheduleCell(row: { enabled?: unknown; schedule?: unknown }): { badge: 'disabled' } | { text: string } {
  if (row.enabled === false) return { badge: 'disabled' };
  const s = textOf(row.schedule).trim();
  return { text: s === '' ? 'manual' : s };
}

export function restoreLabel(selected: number): string {
  return selected > 0 ? `Restore ${countOf(selected, 'item')}` : 'Restore complete set';
}

/** A recovery point in the drop-down: its id, " (full)", and its time when known. */
export function snapshotLabel(point: { id?: unknown; full?: unknown; time?: unknown }): string {
  let label = textOf(point.id);
  if (point.full === true) label += ' (full)';
  const t = point.time;
  if (t !== null && t !== undefined && t !== '') label += ` ${formatDateTime(t)}`;
  return label;
}

export function restoreAction(jobId: string, snapshot: string, paths: string[], target: string): ActionRequest {
  return { kind: 'backup_restore', job_id: jobId, snapshot, paths, target };
}

/** The rows of "Available engines"; tar counts only with zstd beside it. */
export function engineRows(tools: Partial<BackupTools> | null | undefined): [string, boolean][] {
  const t = (k: keyof BackupTools) => memberOf(tools, k) === true;
  return [
    ['rsync', t('rsync')],
    ['tar + zstd', t('tar') && t('zstd')],
    ['GPG (encryption)', t('gpg')],
    ['restic', t('restic')],
    ['BorgBackup', t('borg')],
    ['Timeshift', t('timeshift')],
    ['secret-tool (keyring)', t('secret_tool')],
  ];
}

// ---- job editor ----

export type JobForm = Omit<BackupJob, 'created'> & Record<string, unknown>;

export const DEFAULT_JOB: JobForm = {
  id: '',
  name: '',
  kind: 'files',
  engine: 'rsync',
  sources: [],
  excludes: [],
  destination: '',
  mode: 'incremental',
  compression: false,
  gpg_recipient: null,
  schedule: 'daily 21:00',
  retention: { keep_last: 10, keep_daily: 7, keep_weekly: 4, keep_monthly: 6 },
  enabled: true,
};

/** The form's first state: the defaults overlaid with what the page passed. */
export function initialForm(passed: Record<string, unknown> | null | undefined): JobForm {
  const given = passed ?? {};
  const retention = { ...DEFAULT_JOB.retention, ...(memberOf(given, 'retention') as object | undefined) };
  return { ...DEFAULT_JOB, ...given, retention } as JobForm;
}

/** A text area's lines: trimmed, blank ones dropped. */
export function linesOf(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

export const KIND_CHOICES: [BackupJob['kind'], string][] = [
  ['files', 'Selected files & folders'],
  ['home', 'Home directory'],
  ['config', 'Application & desktop settings'],
  ['app_list', 'Installed software list'],
];

export const MODE_CHOICES: [BackupJob['mode'], string][] = [
  ['incremental', 'Incremental (changes since last backup)'],
  ['differential', 'Differential (changes since last full)'],
  ['full', 'Full every time'],
];

export interface Choice {
  value: string;
  label: string;
  disabled: boolean;
}

/** The engines; restic and borg only when the machine has them. */
export function engineChoices(tools: Partial<BackupTools> | null | undefined): Choice[] {
  const missing = (k: 'restic' | 'borg') => memberOf(tools, k) !== true;
  const optional = (value: 'restic' | 'borg', label: string): Choice => ({
    value,
    label: missing(value) ? `${label} — not installed` : label,
    disabled: missing(value),
  });
  return [
    { value: 'rsync', label: 'rsync snapshots (browseable, hard-linked)', disabled: false },
    { value: 'tar', label: 'tar archives (+ zstd compression, optional GPG encryption)', disabled: false },
    optional('restic', 'restic (encrypted, deduplicated)'),
    optional('borg', 'BorgBackup (encrypted)'),
  ];
}

export function usesRepository(engine: unknown): boolean {
  return engine === 'restic' || engine === 'borg';
}

/** A GPG key's value: the address between angle brackets, else the whole text. */
export function gpgValue(key: string): string {
  const m = /<([^<>]*)>/.exec(key);
  return m ? m[1] : key;
}

/** The "Detected…" entries: mounted destinations, then the cloud remotes. */
export function destinationChoices(data: Partial<BackupDestinations> | null | undefined): { value: string; label: string }[] {
  const out = listOf(memberOf(data, 'destinations')).map((d) => {
    const free = memberOf(d, 'free');
    const room = free === null || free === undefined ? 'network' : `${formatBytes(free)} free`;
    const path = textOf(memberOf(d, 'path'));
    return { value: path, label: `${path} (${textOf(memberOf(d, 'kind'))}, ${room})` };
  });
  for (const remote of listOf(memberOf(memberOf(data, 'cloud'), 'remotes'))) {
    const name = textOf(remote);
    out.push({ value: `rclone:${name}:zerlap-backup`, label: `☁ ${name} (rclone cloud remote)` });
  }
  return out;
}

/** The notes under the destination, in order. */
export function destinationNotes(destination: string, engine: string, cloud: unknown): string[] {
  const notes: string[] = [];
  if (destination.startsWith('rclone:') && engine !== 'restic') {
    notes.push('Cloud destinations need the restic engine (encrypted before upload).');
  }
  if (cloud !== null && cloud !== undefined && typeof cloud === 'object') {
    if (memberOf(cloud, 'rclone_installed') !== true) {
      notes.push(
        "Cloud storage (Google Drive, OneDrive, Dropbox, S3, B2 …): install rclone (sudo apt install rclone) and add a remote with 'rclone config'.",
      );
    } else if (listOf(memberOf(cloud, 'remotes')).length === 0) {
      notes.push("rclone is installed but no remotes are configured yet — run 'rclone config' in a terminal.");
    }
  }
  return notes;
}

/** A retention field as typed: a number, or 0 for an empty or unreadable one. */
export function retentionValue(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}

/** The arguments of "backup.save_job": the job with empty texts sent as null inside it. */
export function saveArgs(form: JobForm): { job: Partial<BackupJob> } {
  const gpg = textOf(form.gpg_recipient).trim();
  const schedule = textOf(form.schedule).trim();
  return { job: { ...form, gpg_recipient: gpg === '' ? null : gpg, schedule: schedule === '' ? null : schedule } };
}
