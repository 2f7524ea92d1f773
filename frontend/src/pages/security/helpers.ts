// Pure helpers of the Security & Privacy page.
import type { ComplianceControl, ListeningSocket } from '@/lib/queries';
import { listOf, memberOf, textOf } from '@/lib/text';
import type { ActionRequest } from '@/lib/actions.generated';

type BadgeVariant = 'success' | 'destructive' | 'warning' | 'secondary' | 'outline';

const RESULT_VARIANTS: Record<string, BadgeVariant> = {
  pass: 'success',
  fail: 'destructive',
  warn: 'warning',
  unknown: 'outline',
  info: 'secondary',
};

/** The badge of a compliance or policy result; any other word is outlined. */
export function resultVariant(status: unknown): BadgeVariant {
  const t = textOf(status);
  return Object.hasOwn(RESULT_VARIANTS, t) ? RESULT_VARIANTS[t] : 'outline';
}

/** The gauge of the score: an arc from 200° to -20° without ticks, the value in the middle. */
export function scoreGaugeOption(score: unknown): Record<string, unknown> {
  const value = typeof score === 'number' && Number.isFinite(score) ? score : 0;
  return {
    series: [
      {
        type: 'gauge',
        min: 0,
        max: 100,
        startAngle: 200,
        endAngle: -20,
        progress: { show: true, width: 12 },
        // A track and a number that read on both themes: the library's own
        // colours are a near-white track and a dark grey number.
        axisLine: { lineStyle: { width: 12, color: [[1, 'rgba(128, 128, 128, 0.2)']] } },
        axisTick: { show: false },
        splitLine: { show: false },
        axisLabel: { show: false },
        pointer: { show: false },
        anchor: { show: false },
        title: { show: false },
        detail: { valueAnimation: true, fontSize: 28, offsetCenter: [0, 0], formatter: '{value}', color: 'inherit' },
        data: [{ value }],
      },
    ],
  };
}

// ---- Firewall ----

export interface FirewallLook {
  configText: 'Enabled' | 'Disabled';
  configTone: string;
  toggleLabel: 'Disable firewall' | 'Enable firewall';
  toggleVariant: 'outline' | 'default';
  toggle: { kind: 'ufw_enable'; enabled: boolean };
}

export function firewallLook(enabledInConfig: unknown): FirewallLook {
  const on = enabledInConfig === true;
  return {
    configText: on ? 'Enabled' : 'Disabled',
    configTone: on ? 'text-success' : 'text-warning',
    toggleLabel: on ? 'Disable firewall' : 'Enable firewall',
    toggleVariant: on ? 'outline' : 'default',
    toggle: { kind: 'ufw_enable', enabled: !on },
  };
}

export const RULE_ACTIONS = ['allow', 'deny', 'reject', 'limit'] as const;

/** "Add rule": an empty protocol or source means any (null). */
export function ufwRuleAction(rule: string, port: string, proto: string, from: string): ActionRequest {
  return { kind: 'ufw_rule', rule, port, proto: proto === '' ? null : proto, from: from === '' ? null : from };
}

// ---- Ports ----

/** Listening sockets are told apart by protocol, address, port and position. */
export function portRowKey(row: Pick<ListeningSocket, 'proto' | 'local_addr' | 'local_port'>, index: number): string {
  return `${row.proto}${row.local_addr}${row.local_port}${index}`;
}

/** "{process} ({pid})", or nothing when the socket belongs to another user or root. */
export function ownerText(row: unknown): string | null {
  const p = textOf(memberOf(row, 'process'));
  return p === '' ? null : `${p} (${textOf(memberOf(row, 'pid'))})`;
}

export function establishedOnly<T extends { state: string }>(rows: readonly T[]): T[] {
  return rows.filter((r) => r.state === 'ESTABLISHED');
}

// ---- SSH ----

/** A recommendation's panel: critical and high are errors, the rest notices. */
export function recommendationStatus(severity: unknown): 'error' | 'partial' {
  return severity === 'critical' || severity === 'high' ? 'error' : 'partial';
}

/** The passphrase cell: nothing known, or a badge "ok" / "warning". */
export function passphraseWord(protectedKey: unknown): 'ok' | 'warning' | null {
  if (protectedKey === true) return 'ok';
  if (protectedKey === false) return 'warning';
  return null;
}

/** A private key's mode: plain for 600 and 400, a destructive badge for anything else, nothing when absent. */
export function keyModeLook(mode: unknown): { text: string; bad: boolean } | null {
  const t = textOf(mode);
  if (t === '') return null;
  return { text: t, bad: t !== '600' && t !== '400' };
}

export function sshDirText(mode: unknown, ok: unknown): string {
  return ok === true ? `${textOf(mode)} ✓` : `${textOf(mode)} (should be 700)`;
}

export interface SshButton {
  label: string;
  op: 'start' | 'stop' | 'disable';
}

/** The service buttons of the SSH server, as its state allows. */
export function sshServiceButtons(active: unknown, enabled: unknown): SshButton[] {
  const out: SshButton[] = [active === true ? { label: 'Stop SSH server', op: 'stop' } : { label: 'Start SSH server', op: 'start' }];
  if (enabled === true) out.push({ label: "Don't start at boot", op: 'disable' });
  return out;
}

// ---- System protection ----

/** Counts of the administrator's AppArmor read: profiles by mode. */
export function apparmorCounts(data: unknown): { loaded: number; enforce: number; complain: number } {
  const profiles = memberOf(data, 'profiles');
  const modes = profiles !== null && typeof profiles === 'object' && !Array.isArray(profiles) ? Object.values(profiles) : [];
  return {
    loaded: modes.length,
    enforce: modes.filter((m) => m === 'enforce').length,
    complain: modes.filter((m) => m === 'complain').length,
  };
}

/** A failed check on a private key can be fixed to mode 600. */
export function offersKeyFix(check: unknown): boolean {
  return memberOf(check, 'status') === 'fail' && textOf(memberOf(check, 'detail')).includes('Private key');
}

export function certificatesLine(expired: unknown, expiring: unknown): string {
  return `${textOf(expired) || '0'} expired · ${textOf(expiring) || '0'} expiring within 30 days`;
}

/** A list joined with ", ", or "—" when empty. */
export function joinedOrDash(list: unknown): string {
  const items = listOf(list).map(textOf);
  return items.length === 0 ? '—' : items.join(', ');
}

// ---- Privacy ----

/** A true/false setting offers its opposite; any other value offers nothing. */
export function privacyToggle(row: unknown): { label: 'Turn off' | 'Turn on'; action: { kind: 'set_gsetting'; key: string; value: string } } | null {
  const value = memberOf(row, 'value');
  if (typeof value !== 'boolean') return null;
  const key = textOf(memberOf(row, 'key'));
  return value
    ? { label: 'Turn off', action: { kind: 'set_gsetting', key, value: 'false' } }
    : { label: 'Turn on', action: { kind: 'set_gsetting', key, value: 'true' } };
}

// ---- Event logs ----

export function eventsEmptyText(list: 'auth' | 'sudo' | 'pkexec' | 'firewall_blocks' | 'audit', auditdInstalled: unknown): string {
  return list === 'audit' && auditdInstalled === false ? 'auditd is not installed; kernel audit events are limited.' : 'No events.';
}

// ---- Compliance ----

export function complianceCounts(controls: readonly Pick<ComplianceControl, 'status'>[]): { failing: number; unknown: number } {
  return {
    failing: controls.filter((c) => c.status === 'fail').length,
    unknown: controls.filter((c) => c.status === 'unknown').length,
  };
}

export interface BadgeSpec {
  text: string;
  variant: BadgeVariant;
}

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

/** The badge row of "Known vulnerabilities"; the Pro counts only with a Pro summary. */
export function vulnerabilityBadges(data: unknown): BadgeSpec[] {
  const confirmed = count(memberOf(memberOf(data, 'confirmed'), 'count'));
  const out: BadgeSpec[] = [{ text: `${confirmed} confirmed`, variant: confirmed !== 0 ? 'destructive' : 'success' }];
  const summary = memberOf(memberOf(data, 'pro'), 'summary');
  if (summary === null || summary === undefined || typeof summary !== 'object') return out;
  const apps = count(memberOf(summary, 'num_esm_apps_updates'));
  const infra = count(memberOf(summary, 'num_esm_infra_updates'));
  out.push(
    { text: `${count(memberOf(summary, 'num_installed_packages'))} packages`, variant: 'secondary' },
    { text: `${apps} ESM-apps fixes`, variant: apps !== 0 ? 'warning' : 'secondary' },
    { text: `${infra} ESM-infra fixes`, variant: infra !== 0 ? 'warning' : 'secondary' },
    { text: `${count(memberOf(summary, 'num_universe_packages'))} universe`, variant: 'outline' },
    { text: `${count(memberOf(summary, 'num_third_party_packages'))} third-party`, variant: 'outline' },
  );
  return out;
}

/** Whether Ubuntu Pro would bring fixes that are not installed. */
export function hasEsmFixes(data: unknown): boolean {
  const summary = memberOf(memberOf(data, 'pro'), 'summary');
  return count(memberOf(summary, 'num_esm_apps_updates')) > 0 || count(memberOf(summary, 'num_esm_infra_updates')) > 0;
}
