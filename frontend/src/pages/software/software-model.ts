// The Software page's pure parts: which rows an action takes, how a value
// reads, and the texts built from replies.
import { formatBytes } from '@/lib/format';
import { listOf, memberOf, textOf } from '@/lib/text';
import { collator } from '@/shared/table-pipeline';

interface AppLike {
  source?: unknown;
  package?: unknown;
  category?: unknown;
}

/** Distinct packages of the selected rows that APT can remove (source "system"). */
export function removablePackages(rows: readonly AppLike[]): string[] {
  const out: string[] = [];
  for (const r of rows) {
    const pkg = textOf(r.package);
    if (r.source === 'system' && pkg && !out.includes(pkg)) out.push(pkg);
  }
  return out;
}

export function sourceLabel(source: string): string {
  return source === 'system' ? 'deb' : source;
}

export function categoriesOf(rows: readonly AppLike[]): string[] {
  const set = new Set<string>();
  for (const r of rows) {
    const c = textOf(r.category);
    if (c) set.add(c);
  }
  return [...set].sort(collator.compare);
}

/** The details dialog a row of "Applications" opens; none without a package. */
export function appDetailsTarget(row: AppLike): { name: string; source: string } | null {
  const pkg = textOf(row.package);
  if (!pkg) return null;
  return { name: pkg, source: row.source === 'snap' ? 'snap' : 'apt' };
}

/** A Debian maintainer text's name: what stands before the first "<". */
export function publisherOf(maintainer: unknown): string {
  const t = textOf(maintainer);
  const cut = t.indexOf('<');
  const name = (cut >= 0 ? t.slice(0, cut) : t).trim();
  return name || '—';
}

export function snapClassic(tick: boolean, confinement: unknown): boolean {
  return tick || confinement === 'classic';
}

export function flatpakRemote(remote: unknown): string {
  const first = textOf(remote).split(',')[0]?.trim();
  return first || 'flathub';
}

const NOT_AVAILABLE = 'Not available';

/** A details value: booleans as Yes/No, an empty one as "Not available". */
export function detailValue(value: unknown): string {
  if (value === true) return 'Yes';
  if (value === false) return 'No';
  const t = textOf(value);
  return t === '' ? NOT_AVAILABLE : t;
}

/** "Installed-Size" is in KiB. */
export function installedSize(kib: unknown): string {
  const n = typeof kib === 'number' ? kib : Number.parseInt(textOf(kib), 10);
  if (textOf(kib) === '' || !Number.isFinite(n)) return NOT_AVAILABLE;
  return formatBytes(n * 1024);
}

export function requiredByText(list: unknown): string {
  const names = listOf(list).map(textOf).filter(Boolean);
  return names.length ? names.join(', ') : 'nothing — removing it affects no other installed package';
}

/** The channel options of a snap's details: "{channel} ({version})" in the object's order. */
export function channelOptions(channels: unknown): { value: string; label: string }[] {
  if (!channels || typeof channels !== 'object' || Array.isArray(channels)) return [];
  return Object.entries(channels as Record<string, unknown>).map(([channel, info]) => ({
    value: channel,
    label: `${channel} (${textOf(memberOf(info, 'version'))})`,
  }));
}

// Launchpad serves PPA contents from this domain.
const PPA_DOMAIN = 'ppa.launchpadcontent.net/';

/** "ppa:owner/name" from a repository row's URI (else its line). */
export function ppaName(row: { uris?: unknown; line?: unknown }): string {
  const text = textOf(row.uris) || textOf(row.line);
  const at = text.indexOf(PPA_DOMAIN);
  if (at < 0) return 'ppa:';
  const rest = text.slice(at + PPA_DOMAIN.length).split(/\s/)[0];
  return `ppa:${rest.split('/').slice(0, 2).join('/')}`;
}

export interface AptTransaction {
  start?: unknown;
  command?: unknown;
  install?: unknown;
  upgrade?: unknown;
  remove?: unknown;
  purge?: unknown;
  error?: unknown;
}

export function removedOf(t: AptTransaction): string[] {
  return [...listOf(t.remove), ...listOf(t.purge)].map(textOf);
}

const joined = (list: unknown[]) => (list.length ? list.map(textOf).join(', ') : 'none');

/** The body of a transaction's dialog, its lines parted by one empty line. */
export function transactionBody(t: AptTransaction): string {
  const lines = [`Installed: ${joined(listOf(t.install))}`, `Upgraded: ${joined(listOf(t.upgrade))}`, `Removed: ${joined(removedOf(t))}`];
  const error = textOf(t.error);
  if (error) lines.push(`Error: ${error}`);
  return lines.join('\n\n');
}

export const MAX_LICENCE_PILLS = 24;

export function licencedRows<T extends { licenses?: unknown }>(rows: readonly T[], filter: string): T[] {
  if (!filter) return [...rows];
  return rows.filter((r) => listOf(r.licenses).map(textOf).includes(filter));
}

/** What a number box reads as; an empty box gives 0. */
export function numberOfBox(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}
