import * as React from 'react';
import { Blocks } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Select } from '@/components/ui/select';
import { formatDateTime } from '@/lib/format';
import { isPageId } from '@/lib/pages';
import { useUiStore } from '@/lib/store';
import { DataTable } from '@/shared/data-table';
import type { Column } from '@/shared/table-pipeline';
import { PageHeader, StatTile } from '@/shared/page-header';
import { CATALOGUE, EXTENDED_PAGES } from './catalogue';
import {
  STATUSES,
  featureRows,
  filterRows,
  idSortKey,
  pageOfRow,
  statusVariant,
  tileCounts,
  tileLabel,
  type FeatureRow,
} from './registry';

export const GENERATED: string = __ZORQ_BUILD_TIME__;

// Status words wrap inside their badge, so the five status columns leave the Notes room on a 1600 px window.
const badge = (status: string) => (
  <Badge variant={statusVariant(status)} className="max-w-[7.5rem] whitespace-normal leading-tight">
    {status}
  </Badge>
);

const COLUMNS: Column<FeatureRow>[] = [
  { key: 'id', label: 'ID', render: (r) => <span className="font-mono text-xs">{r.id}</span>, sortValue: (r) => idSortKey(r.id) },
  { key: 'name', label: 'Feature', width: '200px', render: (r) => <span className="block min-w-[200px]">{r.name}</span>, text: (r) => r.name },
  { key: 'moduleTitle', label: 'Module' },
  { key: 'phase', label: 'Phase', sortValue: (r) => r.phase },
  { key: 'frontend', label: 'Frontend', render: (r) => badge(r.frontend), text: (r) => r.frontend },
  { key: 'backend', label: 'Backend', render: (r) => badge(r.backend), text: (r) => r.backend },
  { key: 'integration', label: 'Integration', render: (r) => badge(r.integration), text: (r) => r.integration },
  { key: 'tests', label: 'Tests', render: (r) => badge(r.tests), text: (r) => r.tests },
  { key: 'verification', label: 'Verification', render: (r) => badge(r.verification), text: (r) => r.verification },
  { key: 'notes', label: 'Notes', render: (r) => <span className="block min-w-[240px] text-xs text-muted-foreground">{r.notes}</span>, text: (r) => r.notes },
];

export default function RegistryPage() {
  const navigate = useUiStore((s) => s.navigate);
  const rows = React.useMemo(() => featureRows(CATALOGUE), []);
  const [module, setModule] = React.useState('');
  const [status, setStatus] = React.useState('');
  const shown = React.useMemo(() => filterRows(rows, module, status), [rows, module, status]);
  const tiles = React.useMemo(() => tileCounts(rows), [rows]);

  return (
    <div>
      <PageHeader
        icon={Blocks}
        title="Feature Registry"
        description={`${rows.length} features across ${CATALOGUE.length} modules · generated ${formatDateTime(GENERATED)}`}
      />
      <div className="mb-6 grid grid-cols-2 gap-4 md:grid-cols-3 2xl:grid-cols-6">
        {tiles.map(([s, n]) => (
          <StatTile key={s} label={tileLabel(s)} value={n} />
        ))}
      </div>
      <DataTable
        columns={COLUMNS}
        rows={shown}
        rowKey={(r) => r.id}
        pageSize={200}
        onRowClick={(r) => {
          const page = pageOfRow(r, EXTENDED_PAGES);
          if (isPageId(page)) navigate(page);
        }}
        filters={
          <>
            <Select aria-label="Module" value={module} onChange={(e) => setModule(e.target.value)} className="min-w-56">
              <option value="">All modules</option>
              {CATALOGUE.map((m) => (
                <option key={m.key} value={m.key}>{`${m.id}. ${m.title}`}</option>
              ))}
            </Select>
            <Select aria-label="Status" value={status} onChange={(e) => setStatus(e.target.value)} className="min-w-44">
              <option value="">All statuses</option>
              {STATUSES.map((s) => (
                <option key={s} value={s}>
                  {s}
                </option>
              ))}
            </Select>
          </>
        }
      />
      <p className="mt-4 text-xs text-muted-foreground">
        “Verified” means a test of this project exercises the feature; its note names the test. Statuses are kept in{' '}
        <code className="font-mono">frontend/src/pages/registry/catalogue.ts</code> and checked with{' '}
        <code className="font-mono">npx vitest run src/pages/registry</code>.
      </p>
    </div>
  );
}
