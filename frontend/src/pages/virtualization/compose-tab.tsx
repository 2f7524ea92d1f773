import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';

type Row = Record<string, unknown>;

const OPS = ['up', 'stop', 'start', 'restart', 'pull', 'down'] as const;

const COLUMNS: Column<Row>[] = [
  { key: 'service', label: 'Service' },
  { key: 'name', label: 'Container' },
  { key: 'state', label: 'State', render: (r) => <StatusBadge s={r.state} /> },
];

export function ComposeTab() {
  const compose = useModuleQuery('containers.compose');
  return (
    <QueryView
      q={compose}
      empty={(d) => d.projects.length === 0}
      emptyText="No Docker Compose projects detected."
    >
      {(d) => (
        <div className="flex flex-col gap-6">
          {d.projects.map((p) => {
            const name = p.name;
            const dir = textOf(p.dir);
            return (
              <SectionCard
                key={name}
                title={name}
                description={dir || undefined}
                actions={
                  dir === ''
                    ? undefined
                    : OPS.map((op) => (
                        <ActionButton key={op} variant={op === 'down' ? 'destructive' : 'outline'} action={{ kind: 'compose', dir, op }}>
                          {op}
                        </ActionButton>
                      ))
                }
              >
                <DataTable
                  search={false}
                  rows={p.services as Row[]}
                  rowKey={(r) => textOf(r.name)}
                  columns={COLUMNS}
                />
              </SectionCard>
            );
          })}
        </div>
      )}
    </QueryView>
  );
}
