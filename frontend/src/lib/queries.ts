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
  /**
   * Called by the shell before the module that answers it is built: until
   * then the program refuses the name ("Unknown query") and the caller takes
   * its failure path. Once the program answers it, it is checked like any other.
   */
  readonly awaited?: boolean;
  /** Types only; never set. */
  readonly types?: { args: A; data: D };
}

type NoArgs = Record<string, never>;

/** A query with named arguments: the object lists exactly the keys of A. */
function query<D, A extends object = NoArgs>(keys: { [K in keyof Required<A>]: true }): QuerySpec<A, D> {
  return { keys: Object.keys(keys), whole: false };
}

/** A query the shell calls whose module is not built yet. */
function awaited<A, D>(spec: QuerySpec<A, D>): QuerySpec<A, D> {
  return { ...spec, awaited: true };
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

export interface SystemOverview {
  arch: string;
  bios_date: string | null;
  bios_vendor: string | null;
  bios_version: string | null;
  board: string | null;
  board_vendor: string | null;
  boot_time: string;
  codename: string | null;
  cpu_model: string | null;
  cpu_threads: number;
  desktop: string | null;
  firmware: string;
  hostname: string | null;
  kernel: string | null;
  kernel_version: string | null;
  os: string | null;
  product: string | null;
  product_version: string | null;
  session: Record<string, string>;
  session_type: string | null;
  uptime_secs: number | null;
  user: string;
  vendor: string | null;
  version: string | null;
  virtualization: string;
}

export interface AlertsList {
  notifications: Note[];
  unread: number;
  email_supported: boolean;
  email_note: string;
}

export interface Place {
  name: string;
  path: string;
  kind: string;
}

export interface FolderEntry {
  name: string;
  path: string;
  dir: boolean;
  symlink?: boolean;
  link_target?: string | null;
  size?: number;
  modified?: string | number | null;
  perms?: string;
  owner?: string;
}

export interface FolderListing {
  entries: FolderEntry[];
  parent: string | null;
  free?: number;
  protected?: boolean;
}

export interface ChangeItem {
  item: string;
  value: unknown;
}

export interface ChangeDiff {
  added?: ChangeItem[];
  removed?: ChangeItem[];
  changed?: { item: string; from: unknown; to: unknown }[];
}

export interface ChangeEvent {
  ts: string;
  kind: 'baseline' | 'change' | string;
  summary: string;
  diff?: ChangeDiff;
}

export interface ChangeView {
  since: string | null;
  checked: string | null;
  items: ChangeItem[];
  history: ChangeEvent[];
}

export interface ChangeCheck {
  result: { baseline?: boolean; changed?: boolean; diff?: ChangeDiff };
  view?: ChangeView;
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
  'system.overview': query<SystemOverview>({}),
  'alerts.list': awaited(query<AlertsList>({})),
  'files.places': awaited(query<Place[]>({})),
  'files.list': awaited(query<FolderListing, { path: string; hidden: boolean }>({ path: true, hidden: true })),
  'changes.hardware': awaited(query<ChangeView>({})),
  'changes.permissions': awaited(query<ChangeView>({})),
  'changes.hardware_check': awaited(query<ChangeCheck>({})),
  'changes.permissions_check': awaited(query<ChangeCheck>({})),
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
  registry: Record<string, { keys: readonly string[]; whole: boolean; awaited?: boolean }> = QUERIES,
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
  for (const [name, spec] of Object.entries(registry))
    if (!programNames.has(name) && !spec.awaited) out.push(`only in the front end: ${name}`);
  return out;
}

