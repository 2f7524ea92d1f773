import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { healthBadge, lastCheckText } from './virt';

type Row = Record<string, unknown>;

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Container' },
  { key: 'state', label: 'State', render: (r) => <StatusBadge s={r.state} /> },
  {
    key: 'health',
    label: 'Health check',
    render: (r) => {
      const badge = healthBadge(r.health);
      return badge === null ? <span className="text-muted-foreground">none defined</span> : <StatusBadge s={badge} />;
    },
  },
  { key: 'failing_streak', label: 'Failing streak' },
  { key: 'restart_count', label: 'Restarts' },
  { key: 'oom_killed', label: 'OOM killed', render: (r) => (r.oom_killed === true ? <Badge variant="destructive">OOM</Badge> : null) },
  { key: 'exit_code', label: 'Exit code' },
  {
    key: 'last_check',
    label: 'Last check output',
    sort: false,
    text: (r) => lastCheckText(r.last_check),
    render: (r) => <span className="text-xs">{lastCheckText(r.last_check)}</span>,
  },
];

export function HealthTab() {
  const health = useModuleQuery('containers.health', null, { live: true, refresh: 30 });
  return (
    <QueryView q={health} emptyText="No containers.">
      {(rows) => <DataTable rows={rows as Row[]} rowKey={(r) => textOf(r.name)} columns={COLUMNS} />}
    </QueryView>
  );
}
