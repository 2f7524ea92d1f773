// Every query the program answers, with the keys of its arguments and the
// types of its arguments and data. The query hooks and the invalidation take
// names from here, so a misspelled name or argument is a type error; a test
// compares the names and keys with the program's own query table.
import type { Note, Prefs, Task } from './types';

export interface QuerySpec<A, D> {
  /** The argument keys the program reads by name, in its reading order. */
  readonly keys: readonly string[];
  /** The handler reads its arguments object itself (no named keys). */
  readonly whole: boolean;
  /** Types only; never set. */
  readonly types?: { args: A; data: D };
}

type NoArgs = Record<string, never>;

/** A query with named arguments: the object lists exactly the keys of A. */
function query<D, A extends object = NoArgs>(keys: { [K in keyof Required<A>]: true }): QuerySpec<A, D> {
  return { keys: Object.keys(keys), whole: false };
}

/** A query whose handler reads the whole arguments object. */
function wholeArgs<D, A extends object>(): QuerySpec<A, D> {
  return { keys: [], whole: true };
}

export interface Capability {
  id: string;
  name: string;
  status: string;
  reason: string | null;
  install: string | null;
  features: string[];
}

export interface OsSupport {
  id: string;
  version: string;
  pretty: string;
  codename: string;
  supported: boolean;
  message: string;
  session_type?: string;
  [key: string]: unknown;
}

export interface HistoryEntry {
  id: string;
  ts: string;
  module: string;
  action: string;
  title: string;
  result: string;
  verification: string;
  privileged: boolean;
  duration_ms: number;
  error?: string | null;
  recovery?: string | null;
  user: string;
  before?: unknown;
  after?: unknown;
}

export interface AuditEntry {
  ts: string;
  event: string;
  detail: unknown;
  [key: string]: unknown;
}

export interface CrashRecord {
  ts?: string;
  message?: string;
  [key: string]: unknown;
}

export interface Diagnostics {
  pid: number;
  rss: string | null;
  threads: string | null;
  uptime_s: number;
  startup_ms: number;
  tasks_running: number;
  tasks: Task[];
  data_bytes: number;
  history_bytes: number;
  audit_bytes: number;
  metrics_bytes: number;
  agent: { agent_service: string; autostart: boolean; this_process_records_history: boolean };
  capabilities: Capability[];
  os: OsSupport;
  crash_reports: CrashRecord[];
  storage: string;
}

export interface VersionInfo {
  name: string;
  version: string;
  webkitgtk: string | null;
  build: string;
  package: string | null;
  helper: string | null;
  polkit_policy_installed: boolean;
  update: string;
  license: string;
  data_dir: string;
  config_dir: string;
}

export interface FirstRunInfo {
  first_run: boolean;
  os: OsSupport;
  missing: { name: string; install: string | null; features: string[] }[];
  groups: string[];
  journal_access: boolean;
  admin: boolean;
  previous_crash: CrashRecord | null;
}

export interface MaintenanceResult {
  removed: string[];
  rotated: string[];
  note: string;
}

export interface DiskUsageRow {
  device: string;
  mount: string;
  fstype: string;
  total: number;
  available: number;
  used: number;
  used_pct: number;
  removable: boolean;
  kind: string;
}

/** One session of logind: loginctl's own members, some of its properties, "current". */
export interface UserSession {
  session?: string;
  user?: string;
  Type?: string;
  Remote?: string;
  RemoteHost?: string;
  State?: string;
  Timestamp?: string;
  Class?: string;
  Desktop?: string;
  current: boolean;
  [key: string]: unknown;
}

export interface LoginRecord {
  user: string | null;
  tty: string | null;
  from: string | null;
  raw: string;
}

export interface UserLogins {
  history: LoginRecord[];
  last_login_per_user: string[];
}

export interface UserAccount {
  name: string;
  uid: number;
  gid: number;
  full_name: string;
  home: string;
  shell: string;
  human: boolean;
  admin: boolean;
  groups: string[];
  logged_in: boolean;
  locked: boolean | null;
  can_login: boolean;
}

export interface UserGroup {
  name: string;
  gid: number;
  members: string[];
  system: boolean;
  privileged: boolean;
}

export interface AccountServiceView {
  account_type: 'Administrator' | 'Standard' | null;
  locked: unknown;
  password_mode: unknown;
  last_login: unknown;
  language: unknown;
  automatic_login: unknown;
  system_account: unknown;
}

export interface UserDetails {
  name: string;
  uid: number;
  gid: number;
  full_name: string;
  home: string;
  shell: string;
  groups: string[];
  home_size_hint: string;
  accounts_service: AccountServiceView | null;
  password_expiry: string | null;
  password_expiry_note: string | null;
}

export interface UserResources {
  user: string;
  cpu: number | null;
  memory: number;
  processes: number;
}

export interface HomeUsage {
  user: string;
  home: string;
  readable: boolean;
  size: number | null;
  filesystem: { total: number; free: number } | null;
}

export interface FileOwnership {
  by_owner: { owner: string; items: number; size: number }[];
  not_owned_by_you: { path: string; owner: string | null }[];
}

export interface Recommendation {
  severity: 'info' | 'warning';
  text: string;
}

export type Severity = 'info' | 'warning' | 'critical';

/** A stored notification as the inbox answers it. */
export interface StoredNote extends Note {
  id: string;
  ts: string;
  category: string;
  /** As the raiser passed it; escalation turns a warning critical. */
  severity: Severity | string;
  title: string;
  body: string;
  module: string;
  read: boolean;
  acknowledged: boolean;
  escalated: boolean;
  count: number;
}

/** The inbox: "alerts.list", and what "alerts.mark", "alerts.clear" and "alerts.test" answer. */
export interface AlertInbox {
  notifications: StoredNote[];
  unread: number;
  email_supported: boolean;
  /** Empty when e-mail can be sent. */
  email_note: string;
}

/** The alert rules as they are saved. */
export interface AlertRules {
  cpu_high_pct: number;
  cpu_sustain_secs: number;
  mem_high_pct: number;
  disk_free_pct: number;
  temp_high_c: number;
  battery_low_pct: number;
  battery_health_pct: number;
  cooldown_minutes: number;
  quiet_start: string | null;
  quiet_end: string | null;
  desktop: boolean;
  email_to: string | null;
  escalate_after_hours: number;
  data_daily_gb: number | null;
  /** Saving the masked form back keeps the stored address; "" removes it. */
  webhook_url: string | null;
  webhook_min: Severity | null;
  categories: Record<string, boolean>;
}

/** The rules as shown: the webhook address masked to "scheme://host/…". */
export interface AlertRulesView extends AlertRules {
  webhook_set: boolean;
}

export interface MarkArgs {
  ids?: string[];
  all?: boolean;
  read?: boolean;
  acknowledged?: boolean;
}

/** One line of the webhook delivery log, newest first. */
export interface WebhookDelivery {
  ok: boolean;
  result: string;
  title: string;
  ts: string;
}

export const QUERIES = {
  'app.capabilities': query<{ capabilities: Capability[]; os: OsSupport }>({}),
  'app.prefs': query<Prefs | null>({}),
  'app.save_prefs': wholeArgs<Prefs, { prefs: Partial<Prefs> }>(),
  'app.reset_prefs': query<{ reset: boolean; backup: string }>({}),
  'app.diagnostics': query<Diagnostics>({}),
  'app.history': query<HistoryEntry[], { limit?: number }>({ limit: true }),
  'app.audit': query<AuditEntry[], { limit?: number }>({ limit: true }),
  'app.maintenance': query<MaintenanceResult>({}),
  'app.version': query<VersionInfo>({}),
  'app.first_run': query<FirstRunInfo>({}),
  'storage.usage': query<DiskUsageRow[]>({}),
  'users.list': query<UserAccount[]>({}),
  'users.groups': query<UserGroup[]>({}),
  'users.sessions': query<UserSession[]>({}),
  'users.logins': query<UserLogins>({}),
  'users.details': query<UserDetails | null, { name: string }>({ name: true }),
  'users.resources': query<UserResources[]>({}),
  'users.disk': query<HomeUsage[]>({}),
  'users.ownership': query<FileOwnership | null, { path: string }>({ path: true }),
  'users.recommendations': query<Recommendation[]>({}),
  'alerts.list': query<AlertInbox>({}),
  'alerts.mark': wholeArgs<AlertInbox, MarkArgs>(),
  'alerts.clear': query<AlertInbox>({}),
  'alerts.rules': query<AlertRulesView>({}),
  'alerts.save_rules': wholeArgs<AlertRulesView, { rules: AlertRules | AlertRulesView }>(),
  'alerts.test': query<AlertInbox>({}),
  'alerts.test_webhook': query<{ delivered: boolean; detail: string }>({}),
  'alerts.webhook_log': query<WebhookDelivery[]>({}),
} as const satisfies Record<string, QuerySpec<unknown, unknown>>;

export type QueryName = keyof typeof QUERIES;
type SpecOf<N extends QueryName> = (typeof QUERIES)[N];
export type QueryArgs<N extends QueryName> = SpecOf<N> extends QuerySpec<infer A, unknown> ? A : never;
export type QueryData<N extends QueryName> = SpecOf<N> extends QuerySpec<object, infer D> ? D : never;

export function isQueryName(value: unknown): value is QueryName {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(QUERIES, value);
}

/** One row of the program's query table as its test probe prints it. */
export interface ProgramQueryRow {
  name: string;
  args: string[];
  whole: boolean;
}

/** What differs between the program's table and this registry; empty when they agree. */
export function registryDifferences(
  program: readonly ProgramQueryRow[],
  registry: Record<string, { keys: readonly string[]; whole: boolean }> = QUERIES,
): string[] {
  const out: string[] = [];
  const programNames = new Map(program.map((r) => [r.name, r]));
  for (const [name, row] of programNames) {
    if (!Object.prototype.hasOwnProperty.call(registry, name)) {
      out.push(`only in the program: ${name}`);
      continue;
    }
    const ours = registry[name];
    if (ours.keys.join(',') !== row.args.join(','))
      out.push(`arguments of ${name}: program [${row.args.join(', ')}], front end [${ours.keys.join(', ')}]`);
    if (ours.whole !== row.whole)
      out.push(`${name} reads its whole arguments value: program ${row.whole}, front end ${ours.whole}`);
  }
  for (const name of Object.keys(registry))
    if (!programNames.has(name)) out.push(`only in the front end: ${name}`);
  return out;
}

