import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { pathIssues, shadowedText } from './devtools';

type Row = Record<string, unknown>;

const VARIABLE_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Variable', className: 'font-mono text-xs' },
  { key: 'value', label: 'Value', className: 'font-mono text-xs break-all' },
  {
    key: 'masked',
    label: <span className="sr-only">Masked</span>,
    sort: false,
    render: (r) => (r.masked === true ? <Badge variant="secondary">masked</Badge> : null),
  },
];

const PATH_COLUMNS: Column<Row>[] = [
  { key: 'order', label: '#' },
  { key: 'dir', label: 'Directory', className: 'font-mono text-xs break-all' },
  { key: 'exists', label: 'Exists', render: (r) => <StatusBadge s={r.exists === true ? 'ok' : 'warn'} /> },
  { key: 'count', label: 'Programs' },
  {
    key: 'issues',
    label: 'Issues',
    sort: false,
    render: (r) => (
      <span className="flex flex-wrap gap-1">
        {pathIssues(r).map((b) => (
          <Badge key={b.label} variant={b.variant}>
            {b.label}
          </Badge>
        ))}
      </span>
    ),
  },
];

export function EnvTab() {
  const env = useModuleQuery('devtools.env');
  const path = useModuleQuery('devtools.path');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="Environment variables" description="Values of secret-looking variables are always masked">
        <QueryView q={env} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <DataTable rows={d.variables as Row[]} rowKey={(r) => textOf(r.name)} columns={VARIABLE_COLUMNS} />
              <KeyValueGrid
                fields={d.sources.map((s) => [s.file, () => s.exists])}
              />
              <p className="text-xs text-muted-foreground">
                {d.note} Edit persistent variables in ~/.config/environment.d/*.conf (sourced at login).
              </p>
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="PATH inspection">
        <QueryView q={path} empty={() => false}>
          {(d) => {
            const shadowed = d.shadowed;
            return (
              <div className="flex flex-col gap-3">
                <DataTable
                  search={false}
                  rows={d.entries as Row[]}
                  rowKey={(r) => textOf(r.order)}
                  columns={PATH_COLUMNS}
                />
                {shadowed.length > 0 && (
                  <>
                    <p className="text-[13px] font-semibold">Commands found in several PATH directories (first wins):</p>
                    <CodeBlock value={shadowedText(shadowed)} />
                  </>
                )}
              </div>
            );
          }}
        </QueryView>
      </SectionCard>
    </div>
  );
}
