import { QueryView } from '@/components/query-view';
import { formatAgo, formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard, StatTile } from '@/shared/page-header';
import { checklistBadge } from './backup';

type Row = Record<string, unknown>;

const STORAGE_COLUMNS: Column<Row>[] = [
  { key: 'job', label: 'Job' },
  { key: 'destination', label: 'Destination' },
  { key: 'count', label: 'Recovery points', align: 'right' },
  { key: 'used_on_disk', label: 'Used on disk', align: 'right', render: (r) => formatBytes(r.used_on_disk) },
  { key: 'free', label: 'Free at destination', align: 'right', render: (r) => formatBytes(r.free) },
];

export function StatusTab() {
  const status = useModuleQuery('backup.status', null, { live: true, refresh: 60 });
  const checklist = useModuleQuery('backup.checklist');
  const storage = useModuleQuery('backup.storage');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={status}>
        {(s) => {
          const failure = s.last_failure;
          const hasFailure = failure !== null && failure !== undefined;
          const overdue = s.overdue.map(textOf);
          const success = s.last_success;
          return (
            <div className="grid gap-4 sm:grid-cols-2 xl:grid-cols-4">
              <StatTile label="Jobs" value={textOf(s.jobs)} />
              <StatTile
                label="Last successful backup"
                value={success ? formatAgo(success) : 'never'}
                tone={success ? undefined : 'text-warning'}
                sub={textOf(s.last_success_job)}
              />
              <StatTile
                label="Last failure"
                value={hasFailure ? formatAgo(memberOf(failure, 'ts')) : 'none'}
                tone={hasFailure ? 'text-destructive' : undefined}
                sub={hasFailure ? textOf(memberOf(failure, 'error')) : undefined}
              />
              <StatTile
                label="Overdue"
                value={String(overdue.length)}
                tone={overdue.length > 0 ? 'text-warning' : undefined}
                sub={overdue.join(', ')}
              />
            </div>
          );
        }}
      </QueryView>
      <SectionCard title="Disaster recovery checklist">
        <QueryView q={checklist} empty={(d) => d.items.length === 0}>
          {(c) => (
            <div className="flex flex-col gap-2 text-[13px]">
              <ul className="flex flex-col gap-2">
                {c.items.map((item, i) => (
                  <li key={i} className="flex items-center gap-3">
                    <StatusBadge s={checklistBadge(item.done)} />
                    <span>{item.item}</span>
                    {item.manual === true && (
                      <span className="text-xs text-muted-foreground">(confirm manually)</span>
                    )}
                  </li>
                ))}
              </ul>
              {c.note !== '' && <p className="text-xs text-muted-foreground">{c.note}</p>}
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Backup storage analysis">
        <QueryView q={storage} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-2">
              <DataTable
                search={false}
                rows={d.jobs as Row[]}
                rowKey={(r) => textOf(r.job)}
                columns={STORAGE_COLUMNS}
              />
              {d.note !== '' && <p className="text-xs text-muted-foreground">{d.note}</p>}
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
