import { QueryView } from '@/components/query-view';
import { CodeBlock } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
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

export function HealthTab() {
  const health = useModuleQuery('devtools.health');
  const updates = useModuleQuery('devtools.updates', null, { refresh: false, staleTime: UPDATES_FRESH_MS });
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={health} empty={(d) => listOf(memberOf(d, 'checks')).length === 0}>
        {(d) => <DataTable search={false} rows={listOf(memberOf(d, 'checks')) as Row[]} rowKey={(r) => textOf(r.check)} columns={CHECK_COLUMNS} />}
      </QueryView>
      <SectionCard title="Tool update check">
        <QueryView q={updates} empty={(d) => listOf(memberOf(d, 'checks')).length === 0}>
          {(d) => (
            <div className="flex flex-col gap-3">
              {listOf(memberOf(d, 'checks')).map((c, i) => (
                <div key={`${textOf(memberOf(c, 'tool'))}-${i}`}>
                  <p className="mb-1 text-[13px] font-semibold">{textOf(memberOf(c, 'tool'))}</p>
                  <CodeBlock className="max-h-32" value={updateText(c)} />
                </div>
              ))}
              <p className="text-xs text-muted-foreground">{textOf(memberOf(d, 'note'))}</p>
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
