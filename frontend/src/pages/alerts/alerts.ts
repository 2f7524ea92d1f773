// The inbox filters and the rule editing of the Alerts page.
import type { AlertRulesView, StoredNote } from '@/lib/queries';

export interface InboxFilter {
  category: string;
  severity: string;
  show: 'all' | 'unread' | 'unack' | string;
}

/** Every category of the notes once, in order of first appearance. */
export function categoriesOf(notes: readonly StoredNote[]): string[] {
  const seen = new Set<string>();
  for (const n of notes) if (typeof n.category === 'string' && n.category !== '') seen.add(n.category);
  return [...seen];
}

export function filterNotes(notes: readonly StoredNote[], f: InboxFilter): StoredNote[] {
  return notes.filter(
    (n) =>
      (f.category === '' || n.category === f.category) &&
      (f.severity === '' || n.severity === f.severity) &&
      (f.show === 'unread' ? n.read === false : f.show === 'unack' ? n.acknowledged === false : true),
  );
}

/** Members kept as null when their field is emptied; every other number field reads an empty field as 0. */
const NULL_WHEN_EMPTY = new Set(['data_daily_gb', 'quiet_start', 'quiet_end', 'email_to', 'webhook_url']);

/** A typed number: null for an empty nullable field, else the number (0 for an empty one). */
export function typedNumber(member: string, raw: string): number | null {
  const t = raw.trim();
  if (t === '') return NULL_WHEN_EMPTY.has(member) ? null : 0;
  const n = Number(t);
  return Number.isFinite(n) ? n : 0;
}

/** A typed text: null when emptied. */
export function typedText(raw: string): string | null {
  return raw === '' ? null : raw;
}

/** The rules with one member replaced; `categories.<name>` replaces one category. */
export function withMember(rules: AlertRulesView, member: string, value: unknown): AlertRulesView {
  if (member.startsWith('categories.')) {
    const name = member.slice('categories.'.length);
    return { ...rules, categories: { ...(rules.categories ?? {}), [name]: value === true } };
  }
  return { ...rules, [member]: value };
}

/** What a number input shows: nothing for a missing value. */
export function numberText(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : '';
}

export const THRESHOLDS: readonly [member: keyof AlertRulesView, label: string, unit: string][] = [
  ['cpu_high_pct', 'High CPU', '%'],
  ['cpu_sustain_secs', 'Sustained for', 's'],
  ['mem_high_pct', 'High memory', '%'],
  ['disk_free_pct', 'Low storage below', '% free'],
  ['temp_high_c', 'High temperature', '°C'],
  ['battery_low_pct', 'Low battery', '%'],
  ['battery_health_pct', 'Battery health below', '%'],
  ['escalate_after_hours', 'Escalate unacknowledged warnings after', 'h (0 = never)'],
  ['data_daily_gb', 'Daily data usage alert above', 'GB/day (empty = off)'],
];

/** Category switches, sorted by name. */
export function categoryNames<T extends object>(categories: T | null | undefined): (keyof T & string)[] {
  if (categories === null || typeof categories !== 'object' || Array.isArray(categories)) return [];
  return Object.keys(categories).sort() as (keyof T & string)[];
}
