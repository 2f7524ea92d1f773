// The editor's tables and the row texts of the Automation page.
import type { Automation, AutomationRun, AutomationTemplate } from '@/lib/queries';
import { formatDateTime } from '@/lib/format';

export const ACTION_TYPES: readonly [value: string, label: string][] = [
  ['storage_scan', 'Storage scan & low-space check'],
  ['cleanup_user', 'Cleanup (your caches/temp files)'],
  ['cleanup_system', 'Cleanup (system — admin)'],
  ['backup', 'Run backup job'],
  ['update_check', 'Check for updates'],
  ['update_index', 'Refresh package indexes (admin)'],
  ['apt_upgrade', 'Install updates (admin)'],
  ['snap_refresh', 'Refresh snaps'],
  ['security_audit', 'Security audit'],
  ['hardware_check', 'Hardware health check'],
  ['diagnostics', 'Diagnostic scan'],
  ['report', 'Generate report'],
  ['notify', 'Send notification'],
];

export const METRICS: readonly [value: string, label: string][] = [
  ['disk_free_pct', 'Lowest free disk space %'],
  ['cpu_temp', 'CPU temperature °C'],
  ['cpu_pct', 'CPU usage %'],
  ['mem_pct', 'Memory usage %'],
  ['swap_pct', 'Swap usage %'],
  ['battery_pct', 'Battery %'],
  ['battery_health', 'Battery health %'],
  ['failed_services', 'Failed services (count)'],
  ['reboot_required', 'Restart required (1/0)'],
  ['security_updates', 'Pending security updates'],
  ['backup_age_days', 'Days since last successful backup'],
];

export const DIAGNOSTIC_KINDS = ['full', 'cpu', 'memory', 'storage', 'network', 'hardware', 'packages'] as const;
export const REPORT_KINDS = ['daily', 'weekly', 'monthly', 'security', 'storage_usage', 'performance', 'backup'] as const;

/** Actions that need the administrator's authorisation when they run. */
export const ADMIN_ACTIONS = new Set(['apt_upgrade', 'update_index', 'cleanup_system']);

export type Draft = Partial<Automation> & Pick<Automation, 'id' | 'name' | 'enabled' | 'require_approval' | 'trigger' | 'action' | 'retry'>;

export function newAutomation(): Draft {
  return {
    id: '',
    name: '',
    enabled: true,
    require_approval: false,
    trigger: { type: 'schedule', schedule: 'daily 09:00' },
    action: { type: 'update_check' },
    retry: { max: 1, delay_minutes: 15 },
  };
}

/** A template over the new automation: its members replace whole ones. */
export function fromTemplate(t: AutomationTemplate): Draft {
  const { name, trigger, action, require_approval } = t;
  const d = newAutomation();
  if (name !== undefined) d.name = name;
  if (trigger !== undefined) d.trigger = trigger;
  if (action !== undefined) d.action = action;
  if (require_approval !== undefined) d.require_approval = require_approval;
  return d;
}

/** The default trigger of each trigger type. */
export function triggerFor(type: string): Automation['trigger'] {
  if (type === 'event') return { type: 'event', event: 'usb_connected' };
  if (type === 'condition') return { type: 'condition', metric: 'disk_free_pct', op: '<', value: 10, check_minutes: 15 };
  return { type: 'schedule', schedule: 'daily 09:00' };
}

/** Ticks or unticks one cleanup category of the action, keeping the ticking order. */
export function withCategory(action: Automation['action'], id: string, on: boolean): Automation['action'] {
  const now = Array.isArray(action.categories) ? (action.categories as unknown[]).filter((c): c is string => typeof c === 'string') : [];
  const next = on ? (now.includes(id) ? now : [...now, id]) : now.filter((c) => c !== id);
  return { ...action, categories: next };
}

/** The "Next run" cell: paused for a disabled rule, else its time, else the condition text. */
export function nextRunText(row: Pick<Automation, 'enabled'> & { next_run?: string | null }): { paused: boolean; text: string } {
  if (row.enabled !== true) return { paused: true, text: 'paused' };
  if (typeof row.next_run === 'string' && row.next_run !== '') return { paused: false, text: formatDateTime(row.next_run) };
  return { paused: false, text: 'when condition matches' };
}

/** Milliseconds as seconds with one decimal. */
export function durationText(ms: unknown): string {
  return typeof ms === 'number' && Number.isFinite(ms) ? `${(ms / 1000).toFixed(1)} s` : '—';
}

/** A systemd timer's next elapse, in microseconds since the epoch. */
export function timerNextText(us: unknown): string {
  return typeof us === 'number' && Number.isFinite(us) && us > 0 ? formatDateTime(us / 1000) : '—';
}

export function filterRuns(runs: readonly AutomationRun[], result: string): AutomationRun[] {
  return result === 'all' ? [...runs] : runs.filter((r) => r.result === result);
}

export function countResult(runs: readonly AutomationRun[] | undefined, result: string): number {
  return (runs ?? []).filter((r) => r.result === result).length;
}
