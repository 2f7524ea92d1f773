// The Developer Toolkit's choices that depend only on data.
import { formatBytes } from '@/lib/format';
import { listOf, memberOf, textOf } from '@/lib/text';

/** A tool's status: available, or not installed with how to get it. */
export function toolStatus(
  tool: unknown,
): { badge: 'available' } | { badge: 'not installed'; hint: string } | { badge: 'unknown'; hint: string } {
  if (memberOf(tool, 'installed') === true) return { badge: 'available' };
  // A probe that failed says nothing of whether the tool is there.
  const error = memberOf(tool, 'error');
  if (typeof error === 'string') return { badge: 'unknown', hint: error };
  return { badge: 'not installed', hint: textOf(memberOf(tool, 'install')) };
}

/** "Installed only" keeps the tools whose probe failed: they may well be installed. */
export function visibleTools<T>(tools: T[], installedOnly: boolean): T[] {
  return installedOnly ? tools.filter((t) => toolStatus(t).badge !== 'not installed') : tools;
}

/** The passphrase badge of an SSH key: only an explicit false is a warning. */
export function passphraseBadge(protectedFlag: unknown): 'ok' | 'warning' | 'unknown' {
  if (protectedFlag === true) return 'ok';
  if (protectedFlag === false) return 'warning';
  return 'unknown';
}

/** The issue badges of a PATH entry, in column order. */
export function pathIssues(entry: unknown): { label: string; variant: 'secondary' | 'destructive' }[] {
  const out: { label: string; variant: 'secondary' | 'destructive' }[] = [];
  if (memberOf(entry, 'duplicate') === true) out.push({ label: 'duplicate', variant: 'secondary' });
  if (memberOf(entry, 'world_writable') === true) out.push({ label: 'world-writable', variant: 'destructive' });
  if (memberOf(entry, 'relative') === true) out.push({ label: 'relative', variant: 'destructive' });
  return out;
}

/** One line per shadowed command: the tool, ": " and its candidates, first wins. */
export function shadowedText(shadowed: readonly { tool: string; candidates: readonly string[] }[]): string {
  return shadowed
    .map((s) => `${s.tool}: ${s.candidates.join('  ')}`)
    .join('\n');
}

export interface ServiceOp {
  label: string;
  op: 'restart' | 'stop' | 'start' | 'disable' | 'enable';
}

/** The buttons of a database or web server row, in order. */
export function serviceOps(row: unknown): ServiceOp[] {
  const ops: ServiceOp[] =
    memberOf(row, 'active') === 'active'
      ? [
          { label: 'Restart', op: 'restart' },
          { label: 'Stop', op: 'stop' },
        ]
      : [{ label: 'Start', op: 'start' }];
  ops.push(memberOf(row, 'enabled') === 'enabled' ? { label: 'Disable at boot', op: 'disable' } : { label: 'Enable at boot', op: 'enable' });
  return ops;
}

export function installedDatabases<T>(rows: T[]): T[] {
  return rows.filter((r) => memberOf(r, 'installed') === true);
}

/** A known pid: the port row offers Stop. */
export function portPid(row: unknown): number | null {
  const pid = memberOf(row, 'pid');
  return typeof pid === 'number' && Number.isInteger(pid) && pid > 0 ? pid : null;
}

const UPDATE_MEMBERS = ['output', 'outdated', 'installed', 'refreshes'] as const;

/** The first present result of an update check, as text. */
export function updateText(check: unknown): string {
  for (const k of UPDATE_MEMBERS) {
    const v = memberOf(check, k);
    if (v === undefined) continue;
    if (v === null) return '—';
    if (typeof v === 'string') return v;
    if (Array.isArray(v) && v.every((x) => typeof x === 'string')) return v.join('\n');
    return JSON.stringify(v, null, 1);
  }
  return '—';
}

/** "node_modules 1.2 MB, target 3.0 GB". */
export function regenerableText(regenerable: unknown): string {
  return listOf(regenerable)
    .map((r) => `${textOf(memberOf(r, 'dir'))} ${formatBytes(memberOf(r, 'size'))}`)
    .join(', ');
}

/** Virtual environments followed by conda ones. */
export function environmentsOf(venvs: unknown): Record<string, unknown>[] {
  return [...listOf(memberOf(venvs, 'venvs')), ...listOf(memberOf(venvs, 'conda'))] as Record<string, unknown>[];
}
