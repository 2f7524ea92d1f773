// The Updates page's pure parts: the summary cards, the update rows, the
// lifecycle badge and the restart panel.
import { formatAgo } from '@/lib/format';
import type { AptUpdateRow } from '@/lib/queries';
import { listOf, textOf } from '@/lib/text';

/** A count the summary could not take reads "—", never 0. */
export const CHECKING = 'Checking for updates…';

/** Counts not taken yet: unknown, and never checked. */
export function notCheckedYet(u: { apt?: unknown; checked?: unknown } | null | undefined): boolean {
  return !!u && (u.apt === null || u.apt === undefined) && (u.checked === null || u.checked === undefined);
}

export function countText(n: unknown): string {
  return typeof n === 'number' && Number.isFinite(n) ? String(n) : '—';
}

/** Destructive only for a known number other than 0. */
export function securityAlarm(n: unknown): boolean {
  return typeof n === 'number' && n !== 0;
}

/** "{months} mo left": days / 30 rounded half up; "Ended" once negative. */
export function releaseSupport(daysLeft: unknown): string {
  if (typeof daysLeft !== 'number' || !Number.isFinite(daysLeft)) return '—';
  if (daysLeft < 0) return 'Ended';
  return `${Math.floor(daysLeft / 30 + 0.5)} mo left`;
}

export function listsAge(hours: unknown): string {
  return typeof hours === 'number' && Number.isFinite(hours) ? `${hours} h` : '—';
}

/** "Package lists refreshed {age}." from the seconds since the refresh. */
export function listsRefreshed(secs: unknown, now = Date.now()): string {
  if (typeof secs !== 'number' || !Number.isFinite(secs)) return 'unknown';
  return formatAgo(now - secs * 1000, now);
}

export type UpdateType = 'all' | 'security' | 'kernel' | 'driver' | 'kept';

export function matchesType(row: AptUpdateRow, type: string): boolean {
  switch (type) {
    case 'security':
      return row.security === true;
    case 'kernel':
      return row.kernel === true;
    case 'driver':
      return row.driver === true || row.firmware === true;
    case 'kept':
      return row.kept_back === true;
    default:
      return true;
  }
}

export type BadgeTone = 'destructive' | 'default' | 'secondary' | 'warning' | 'success' | 'outline';

export function typeBadges(row: AptUpdateRow): [string, BadgeTone][] {
  const out: [string, BadgeTone][] = [];
  if (row.security) out.push(['security', 'destructive']);
  if (row.kernel) out.push(['kernel', 'default']);
  if (row.driver || row.firmware) out.push(['driver/firmware', 'secondary']);
  if (row.kept_back) out.push(['kept back', 'warning']);
  return out;
}

/** "Install all" counts what a plain upgrade installs: all but the kept back. */
export function installableCount(rows: readonly AptUpdateRow[]): number {
  return rows.filter((r) => r.kept_back !== true).length;
}

const LIFECYCLE_TONE: Record<string, BadgeTone> = {
  supported: 'success',
  ending_soon: 'warning',
  esm_only: 'warning',
  unsupported: 'destructive',
};

/** The lifecycle status as a badge: its first "_" as a blank. */
export function lifecycleBadge(status: unknown): { text: string; tone: BadgeTone } {
  const s = textOf(status);
  return { text: s.replace('_', ' '), tone: Object.hasOwn(LIFECYCLE_TONE, s) ? LIFECYCLE_TONE[s] : 'outline' };
}

/** The name of a release's support after its standard one, by the distribution's table it was read from. */
export function extendedSupportLabel(source: unknown): string {
  return textOf(source).endsWith('/debian.csv') ? 'Debian LTS until' : 'Ubuntu Pro (ESM) until';
}

/** Unattended upgrades are on when the interval is set and not "0". */
export function autoUpdatesOn(unattendedDays: unknown): boolean {
  return unattendedDays !== null && unattendedDays !== undefined && textOf(unattendedDays) !== '0';
}

/** The body of the Kernels tab's restart panel. */
export function restartBody(r: { packages?: unknown; kernel_newer_installed?: unknown; newest_installed_kernel?: unknown }): string {
  const packages = listOf(r.packages).map(textOf);
  if (packages.length) return packages.join(', ');
  if (r.kernel_newer_installed === true) return `Newer kernel ${textOf(r.newest_installed_kernel)} installed`;
  return '';
}

export function kernelStatus(row: { package?: unknown; running?: unknown }, removable: unknown): 'running' | 'removable' | 'kept' {
  if (row.running === true) return 'running';
  return listOf(removable).map(textOf).includes(textOf(row.package)) ? 'removable' : 'kept';
}

/** The newest release of a firmware device: its version and urgency, empty when none. */
export function firstRelease(releases: unknown): { version: string; urgency: string } {
  const first = listOf(releases)[0] as Record<string, unknown> | undefined;
  return { version: textOf(first?.version), urgency: textOf(first?.urgency) };
}

export function pendingKernels(pending: readonly { name: string; to: string }[]): string {
  const list = pending.map((p) => `${p.name} ${p.to}`);
  return list.length ? list.join(', ') : 'none';
}
