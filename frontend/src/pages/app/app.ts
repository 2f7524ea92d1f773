// Choices, fallbacks and small texts of the App Settings page.
import type { Prefs } from '@/lib/types';

export const FONT_SCALES = [0.9, 1, 1.1, 1.25, 1.4, 1.6] as const;
export const MONITOR_SECS = [1, 2, 5, 10, 30, 60] as const;
export const REFRESH_SECS = [5, 15, 30, 60, 300] as const;
export const METRICS_DAYS = [7, 14, 30, 90, 180, 365] as const;
export const LOG_DAYS = [7, 14, 30, 90, 365] as const;
export const DEFAULT_API_PORT = 47821;

/** The Dashboard's own names of its layouts. */
export const LAYOUTS: readonly [value: string, label: string][] = [
  ['comfortable', 'Comfortable'],
  ['compact', 'Compact'],
  ['single', 'Single column'],
];

/** A text-size step as the menu shows it: 1.25 reads "125%". */
export function scaleLabel(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}

/** A preference's stored value, or the page's fallback when it is absent or of another type. */
export function prefOr<T extends string | number | boolean>(prefs: Prefs | null, key: string, fallback: T): T {
  const v = prefs?.[key];
  return typeof v === typeof fallback ? (v as T) : fallback;
}

/** Switches that are on unless explicitly off. */
export function onUnlessFalse(prefs: Prefs | null, key: string): boolean {
  return prefs?.[key] !== false;
}

/** The threshold field's number: an emptied field saves 0. */
export function thresholdNumber(text: string): number {
  const t = text.trim();
  if (t === '') return 0;
  const n = Number(t);
  return Number.isFinite(n) ? n : 0;
}

/** The dashboard object with only its layout replaced. */
export function withLayout(prefs: Prefs | null, layout: string): Record<string, unknown> {
  const dash = prefs?.dashboard;
  const base = dash !== null && typeof dash === 'object' && !Array.isArray(dash) ? (dash as Record<string, unknown>) : {};
  return { ...base, layout };
}

export function visibleWidgets(prefs: Prefs | null): number {
  const w = (prefs?.dashboard as { widgets?: unknown } | undefined)?.widgets;
  return Array.isArray(w) ? w.filter((x) => (x as { visible?: unknown } | null)?.visible === true).length : 0;
}

/** A capability's status word: a tool that is not there reads "not installed". */
export function capabilityStatus(status: unknown): string {
  return status === 'missing_dependency' ? 'not installed' : typeof status === 'string' ? status : '';
}

/** Badge style of an HTTP status of the API usage log. */
export function httpStatusVariant(status: unknown): 'success' | 'destructive' | 'warning' {
  if (status === 200) return 'success';
  if (typeof status === 'number' && status >= 500) return 'destructive';
  return 'warning';
}

export function revokeTitle(name: string): string {
  return `Revoke key “${name}”?`;
}

/** The scopes a new key asks for. */
export function keyScopes(files: boolean): string[] {
  return files ? ['read', 'files'] : ['read'];
}

/** What a configuration call's success toast says under its title. */
export function configToastBody(data: unknown): string | undefined {
  const d = (data ?? {}) as Record<string, unknown>;
  if (typeof d.path === 'string' && d.path) return d.path;
  if (typeof d.backup === 'string' && d.backup) return d.backup;
  if (Array.isArray(d.imported)) return `Imported: ${d.imported.join(', ')}`;
  return undefined;
}

/** The status word of the API: running, failed (enabled but not listening) or disabled. */
export function apiState(status: { listening?: unknown; enabled?: unknown } | undefined): string {
  if (status?.listening === true) return 'running';
  if (status?.enabled === true) return 'failed';
  return 'disabled';
}

/** The stored API port, else the default. */
export function apiPort(stored: unknown): number {
  return typeof stored === 'number' ? stored : DEFAULT_API_PORT;
}

/** Plugin entries with a manifest and no fault can run and be removed. */
export function pluginActions(p: { valid?: unknown; manifest?: unknown }): boolean {
  return p.valid === true && p.manifest !== null && typeof p.manifest === 'object';
}
