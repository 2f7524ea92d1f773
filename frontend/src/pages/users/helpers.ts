// Pure helpers of the Users & Groups page.
import { formatDateTime } from '@/lib/format';
import { listOf, memberOf, textOf } from '@/lib/text';
import type { ActionRequest } from '@/lib/actions.generated';

/** Groups whose members can act as root or read sensitive data: an orange chip. */
export const PRIVILEGED_GROUPS: ReadonlySet<string> = new Set(['sudo', 'adm', 'docker', 'lxd', 'libvirt', 'disk']);

/** The avatar's letters: the first of each of the first two words of the full name, else the user name. */
export function initials(fullName: unknown, name: unknown): string {
  const source = textOf(fullName).trim() || textOf(name).trim() || '?';
  return source
    .split(/\s+/)
    .slice(0, 2)
    .map((w) => Array.from(w)[0] ?? '')
    .join('')
    .toUpperCase();
}

/** Persons' accounts and root, or every account when system accounts are shown. */
export function visibleUsers<T>(users: readonly T[], showSystem: boolean): T[] {
  if (showSystem) return [...users];
  return users.filter((u) => memberOf(u, 'human') === true || memberOf(u, 'uid') === 0);
}

export interface RoleLook {
  label: 'Superuser' | 'Administrator' | 'Standard';
  variant: 'warning' | 'secondary';
}

export function roleOf(user: unknown): RoleLook {
  if (memberOf(user, 'uid') === 0) return { label: 'Superuser', variant: 'warning' };
  if (memberOf(user, 'admin') === true) return { label: 'Administrator', variant: 'warning' };
  return { label: 'Standard', variant: 'secondary' };
}

export type SignInState = 'Signed in' | 'Signed out' | 'No login';

export function signInState(user: unknown): SignInState {
  if (memberOf(user, 'logged_in') === true) return 'Signed in';
  return memberOf(user, 'can_login') === true ? 'Signed out' : 'No login';
}

/** An administrator: in "sudo", or an "Administrator" to the accounts service. */
export function isAdministrator(details: unknown): boolean {
  if (listOf(memberOf(details, 'groups')).includes('sudo')) return true;
  return memberOf(memberOf(details, 'accounts_service'), 'account_type') === 'Administrator';
}

/** "Last login": the time, "Never" for 0, "Not available" without the accounts service. */
export function lastLoginText(details: unknown): string {
  const service = memberOf(details, 'accounts_service');
  const raw = memberOf(service, 'last_login');
  if (service === null || service === undefined) return 'Not available';
  const n = typeof raw === 'number' ? raw : Number(textOf(raw));
  if (textOf(raw) === '' || !Number.isFinite(n)) return 'Not available';
  return n === 0 ? 'Never' : formatDateTime(n);
}

const SHORT_LABELS: Record<string, string> = {
  'Minimum number of days between password change': 'Min. days between changes',
  'Maximum number of days between password change': 'Max. days between changes',
  'Number of days of warning before password expires': 'Warning before expiry (days)',
};

/**
 * The rows of the password-ageing report: lines "label : value" only (chage
 * puts tabs before the colon), with short labels and "No limit".
 */
export function passwordAgingRows(text: unknown): [string, string][] {
  const rows: [string, string][] = [];
  for (const line of textOf(text).split('\n')) {
    const parts = line.split(/[ \t]:[ \t]/);
    if (parts.length !== 2) continue;
    const label = parts[0].trim();
    const value = parts[1].trim();
    rows.push([Object.hasOwn(SHORT_LABELS, label) ? SHORT_LABELS[label] : label, value === '99999' ? 'No limit' : value]);
  }
  return rows;
}

/** The groups the user may be added to, by name as the system lists them. */
export function groupsToAdd<G>(groups: readonly G[], userGroups: readonly unknown[]): G[] {
  const have = new Set(userGroups.map(textOf));
  return groups.filter((g) => !have.has(textOf(memberOf(g, 'name'))));
}

/** What "Create user" sends: the name in lower case, no password when the box is empty. */
export function createUserAction(form: { name: string; full_name: string; admin: boolean; password: string }): ActionRequest {
  return {
    kind: 'user_create',
    name: form.name.toLowerCase(),
    full_name: form.full_name,
    admin: form.admin,
    password: form.password === '' ? null : form.password,
  };
}

/** The profile change: an empty box leaves that field as it is (null). */
export function modifyUserAction(name: string, fullName: string, shell: string): ActionRequest {
  return { kind: 'user_modify', name, full_name: fullName === '' ? null : fullName, shell: shell === '' ? null : shell };
}

// loginctl's list gives lower-case names, its per-session properties capitalised ones.
const SESSION_PROPERTY: Record<string, string> = {
  type: 'Type',
  remote: 'Remote',
  remotehost: 'RemoteHost',
  state: 'State',
  timestamp: 'Timestamp',
};

/** A session's field under its list name, else under loginctl's property name. */
export function sessionField(row: unknown, key: string): unknown {
  const v = memberOf(row, key);
  if (v !== undefined && v !== null && v !== '') return v;
  return Object.hasOwn(SESSION_PROPERTY, key) ? memberOf(row, SESSION_PROPERTY[key]) : v;
}
