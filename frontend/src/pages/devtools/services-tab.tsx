import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { installedDatabases, portPid, serviceOps } from './devtools';

type Row = Record<string, unknown>;

const DB_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Service' },
  { key: 'unit', label: 'Unit', className: 'font-mono text-xs' },
  { key: 'active', label: 'State', render: (r) => <StatusBadge s={r.active} /> },
  { key: 'enabled', label: 'At boot', render: (r) => <StatusBadge s={r.enabled} /> },
  { key: 'port', label: 'Port' },
  { key: 'port_listening', label: 'Port listening' },
];

const PORT_COLUMNS: Column<Row>[] = [
  { key: 'local_port', label: 'Port' },
  { key: 'local_addr', label: 'Address', className: 'font-mono text-xs' },
  { key: 'service_guess', label: 'Likely' },
  { key: 'process', label: 'Process' },
  { key: 'pid', label: 'PID' },
  {
    key: 'exposed',
    label: 'Exposed',
    text: (r) => (r.exposed === true ? 'network' : 'local'),
    render: (r) => (r.exposed === true ? <Badge variant="warning">network</Badge> : 'local'),
  },
];

const PROCESS_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Process' },
  { key: 'pid', label: 'PID' },
  { key: 'cpu', label: 'CPU %' },
  { key: 'mem', label: 'Memory', align: 'right', render: (r) => formatBytes(r.mem) },
  { key: 'cmd', label: 'Command', className: 'font-mono text-xs break-all' },
];

export function ServicesTab() {
  const databases = useModuleQuery('devtools.databases', null, { live: true, refresh: 20 });
  const ports = useModuleQuery('devtools.ports', null, { live: true, refresh: 15 });
  const processes = useModuleQuery('devtools.processes', null, { live: true, refresh: 10 });
  return (
    <div className="flex flex-col gap-6">
      <SectionCard title="Databases & web servers">
        <QueryView q={databases} empty={() => false}>
          {(rows) => (
            <DataTable
              search={false}
              rows={installedDatabases(rows as Row[])}
              rowKey={(r) => textOf(r.unit)}
              columns={DB_COLUMNS}
              emptyText="No database or web server services installed."
              actions={(r) =>
                serviceOps(r).map((o) => (
                  <ActionButton key={o.op} action={{ kind: 'service', unit: textOf(r.unit), op: o.op }}>
                    {o.label}
                  </ActionButton>
                ))
              }
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Local development ports & servers">
        <QueryView q={ports} empty={() => false}>
          {(rows) => (
            <DataTable
              search={false}
              rows={rows as Row[]}
              rowKey={(_r, i) => String(i)}
              columns={PORT_COLUMNS}
              emptyText="No development ports listening."
              actions={(r) => {
                const pid = portPid(r);
                return pid === null ? null : (
                  <ActionButton action={{ kind: 'process_signal', pid, signal: 'term' }}>Stop</ActionButton>
                );
              }}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Running development processes">
        <QueryView q={processes} empty={() => false}>
          {(rows) => (
            <DataTable
              rows={rows as Row[]}
              rowKey={(r) => textOf(r.pid)}
              columns={PROCESS_COLUMNS}
              emptyText="No development processes running."
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
