// The Feature Registry's rules: the statuses, the overall state a row's five
// areas give, its badge, its page and the order of its id.
import type { BadgeProps } from '@/components/ui/badge';
import type { PageId } from '@/lib/pages';

export const S = {
  NS: 'Not Started',
  ID: 'In Development',
  FC: 'Frontend Complete',
  BC: 'Backend Complete',
  IN: 'Integrated',
  T: 'Testing',
  V: 'Verified',
  B: 'Blocked',
  U: 'Unsupported on This System',
} as const;

export type Status = (typeof S)[keyof typeof S];

/** The nine status texts, in the order the tiles and the Status list use. */
export const STATUSES: readonly Status[] = [S.NS, S.ID, S.FC, S.BC, S.IN, S.T, S.V, S.B, S.U];

/** Frontend, backend, integration, tests, verification. */
export type Areas = readonly [Status, Status, Status, Status, Status];

/** A feature as the catalogue writes it: name, the five areas, overall, note. */
export type CatalogueFeature = readonly [name: string, areas: Areas, overall: Status, notes: string];

export interface CatalogueModule {
  id: number;
  key: string;
  title: string;
  phase: number;
  features: readonly CatalogueFeature[];
}

export interface FeatureRow {
  id: string;
  name: string;
  module: string;
  moduleTitle: string;
  phase: number;
  frontend: Status;
  backend: Status;
  integration: Status;
  tests: Status;
  verification: Status;
  overall: Status;
  notes: string;
}

/**
 * The overall state of five areas: a blocked or unsupported verification
 * first; then the least advanced of frontend, backend and integration; once
 * those are done, the state of the tests and verification.
 */
export function overallOf([frontend, backend, integration, tests, verification]: Areas): Status {
  if (verification === S.B || verification === S.U) return verification;
  const build = [frontend, backend, integration];
  if (build.includes(S.NS)) return S.NS;
  if (build.includes(S.ID)) return S.ID;
  if (tests === S.V && verification === S.V) return S.V;
  return S.T;
}

/** Every feature in catalogue order, with its module's title and phase. */
export function featureRows(catalogue: readonly CatalogueModule[]): FeatureRow[] {
  return catalogue.flatMap((m) =>
    m.features.map(([name, [frontend, backend, integration, tests, verification], overall, notes], i) => ({
      id: `${m.id}.${i + 1}`,
      name,
      module: m.key,
      moduleTitle: m.title,
      phase: m.phase,
      frontend,
      backend,
      integration,
      tests,
      verification,
      overall,
      notes,
    })),
  );
}

/** "2.5" → "002.005": ids sort part by part. */
export function idSortKey(id: string): string {
  return id
    .split('.')
    .map((p) => p.padStart(3, '0'))
    .join('.');
}

/** The page a row opens: its module's page, or for the extended module the page of the feature. */
export function pageOfRow(row: Pick<FeatureRow, 'id' | 'module'>, extended: Readonly<Record<string, PageId>>): string | null {
  if (row.module !== 'extended') return row.module;
  return Object.prototype.hasOwnProperty.call(extended, row.id) ? extended[row.id] : null;
}

export function statusVariant(status: string): BadgeProps['variant'] {
  switch (status) {
    case S.V:
      return 'success';
    case S.IN:
    case S.T:
      return 'default';
    case S.FC:
    case S.BC:
    case S.U:
      return 'secondary';
    case S.ID:
      return 'warning';
    case S.B:
      return 'destructive';
    default:
      return 'outline';
  }
}

export const tileLabel = (status: Status) => (status === S.U ? 'Unsupported here' : status);

/** Features per overall state over the whole catalogue, for the states that occur, in status order. */
export function tileCounts(rows: readonly FeatureRow[]): [Status, number][] {
  return STATUSES.map((s): [Status, number] => [s, rows.filter((r) => r.overall === s).length]).filter(([, n]) => n > 0);
}

export function filterRows(rows: readonly FeatureRow[], module: string, status: string): FeatureRow[] {
  return rows.filter((r) => (!module || r.module === module) && (!status || r.overall === status));
}
