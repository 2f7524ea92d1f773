import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { CodeBlock } from '@/components/ui/values';
import { useProgramEvent } from '@/lib/use-program-event';
import { useModuleQuery } from '@/lib/query';
import { memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { updateText } from './devtools';

type Row = Record<string, unknown>;

const CHECK_COLUMNS: Column<Row>[] = [
  { key: 'check', label: 'Check' },
  { key: 'status', label: 'Result', render: (r) => <StatusBadge s={r.status} /> },
  { key: 'detail', label: 'Detail' },
];

// The update check asks every tool's own updater: it never polls and counts as fresh for ten minutes.
const UPDATES_FRESH_MS = 600_000;

/** One tool's findings: its name and what its updater said. */
function CheckOutput({ check }: { check: unknown }) {
  return (
    <div>
      <p className="mb-1 text-[13px] font-semibold">{textOf(memberOf(check, 'tool'))}</p>
      <CodeBlock className="max-h-32" value={updateText(check)} />
    </div>
  );
}

interface UpdatesProgress {
  check?: Row;
  done?: number;
  total?: number;
}

/** The checks under way: each tool's findings as its check answers. */
export function UpdatesUnderWay() {
  const [seen, setSeen] = React.useState<{ rows: Row[]; done: number; total: number }>({ rows: [], done: 0, total: 0 });
  useProgramEvent<UpdatesProgress>('devtools_updates_progress', (p) =>
    setSeen((s) => ({
      // A check told twice (two windows asking at once) shows once, as last told.
      rows: p.check && typeof p.check === 'object' ? [...s.rows.filter((r) => r.tool !== p.check?.tool), p.check] : s.rows,
      done: typeof p.done === 'number' ? Math.max(s.done, p.done) : s.done,
      total: typeof p.total === 'number' ? p.total : s.total,
    })),
  );
  return (
    <div className="flex flex-col gap-3">
      <p role="status" className="text-[13px] text-muted-foreground">
        {seen.total > 0 ? `Checking… ${seen.done} of ${seen.total} checks answered` : 'Checking…'}
      </p>
      {seen.rows.map((c, i) => (
        <CheckOutput key={`${textOf(memberOf(c, 'tool'))}-${i}`} check={c} />
      ))}
    </div>
  );
}

export function HealthTab() {
  const health = useModuleQuery('devtools.health');
  const updates = useModuleQuery('devtools.updates', null, { refresh: false, staleTime: UPDATES_FRESH_MS });
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={health} empty={(d) => d.checks.length === 0}>
        {(d) => <DataTable search={false} rows={d.checks as Row[]} rowKey={(r) => textOf(r.check)} columns={CHECK_COLUMNS} />}
      </QueryView>
      <SectionCard title="Tool update check">
        {updates.isPending && updates.fetchStatus === 'fetching' ? (
          <UpdatesUnderWay />
        ) : (
          <QueryView q={updates} empty={(d) => d.checks.length === 0}>
            {(d) => (
              <div className="flex flex-col gap-3">
                {d.checks.map((c, i) => (
                  <CheckOutput key={`${c.tool}-${i}`} check={c} />
                ))}
                <p className="text-xs text-muted-foreground">{d.note}</p>
              </div>
            )}
          </QueryView>
        )}
      </SectionCard>
    </div>
  );
}
