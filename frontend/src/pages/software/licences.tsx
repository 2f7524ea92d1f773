import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { cn } from '@/lib/utils';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { licencedRows, MAX_LICENCE_PILLS } from './software-model';

type Row = Record<string, unknown>;

const licences = (r: Row) => listOf(r.licenses).map(textOf);

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Package' },
  { key: 'version', label: 'Version' },
  { key: 'source', label: 'Source', render: (r) => <Badge variant="secondary">{textOf(r.source)}</Badge> },
  { key: 'licenses', label: 'Licences', render: (r) => licences(r).join(', '), text: (r) => licences(r).join(' ') },
];

export function LicencesTab() {
  const q = useModuleQuery('software.licenses');
  const [filter, setFilter] = React.useState('');
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => {
        const pills = d?.summary.slice(0, MAX_LICENCE_PILLS) as { license: unknown; packages: unknown }[];
        const rows = licencedRows(d?.packages as Row[], filter);
        return (
          <div className="flex flex-col gap-4">
            <SectionCard title="Licence summary" description="Most common licences across installed packages">
              <div className="flex flex-wrap gap-2">
                {pills.map((p) => {
                  const licence = textOf(p.license);
                  const on = licence === filter;
                  return (
                    <button
                      key={licence}
                      type="button"
                      aria-pressed={on}
                      onClick={() => setFilter(on ? '' : licence)}
                      className={cn(
                        'inline-flex h-11 items-center gap-1.5 rounded-full border px-4 text-xs',
                        on ? 'border-primary bg-primary text-primary-foreground' : 'border-border bg-card hover:bg-accent',
                      )}
                    >
                      {licence} <b>{textOf(p.packages)}</b>
                    </button>
                  );
                })}
              </div>
            </SectionCard>
            <DataTable
              columns={COLUMNS}
              rows={rows}
              rowKey={(r) => `${textOf(r.source)}${textOf(r.name)}`}
              filters={filter ? <Badge variant="secondary">{`Filtered: ${filter}`}</Badge> : undefined}
            />
            {d?.note && <p className="text-xs text-muted-foreground">{d?.note}</p>}
          </div>
        );
      }}
    </QueryView>
  );
}
