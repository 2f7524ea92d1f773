import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { ContainerButtons } from '@/shared/container-buttons';
import { DataTable, type Column } from '@/shared/data-table';
import { cpuLimit, memoryLimit, netText, statsById, volumeCount } from './virt';

type Row = Record<string, unknown>;

function columns(stats: Map<string, Row>): Column<Row>[] {
  const stat = (r: Row) => stats.get(textOf(r.id));
  return [
    { key: 'name', label: 'Container' },
    { key: 'image', label: 'Image' },
    { key: 'state', label: 'State', render: (r) => <StatusBadge s={r.state} /> },
    { key: 'status', label: 'Status' },
    {
      key: 'cpu',
      label: 'CPU %',
      align: 'right',
      sortValue: (r) => memberOf(stat(r), 'cpu_pct'),
      render: (r) => textOf(memberOf(stat(r), 'cpu_pct')),
    },
    {
      key: 'mem',
      label: 'Memory',
      align: 'right',
      sortValue: (r) => memberOf(stat(r), 'mem'),
      render: (r) => (stat(r) ? formatBytes(memberOf(stat(r), 'mem')) : ''),
    },
    { key: 'net', label: 'Net rx/tx', sort: false, render: (r) => netText(stat(r)) },
    { key: 'compose_project', label: 'Compose' },
    { key: 'volumes', label: 'Volumes', sortValue: (r) => volumeCount(r.mounts), render: (r) => volumeCount(r.mounts) ?? '' },
  ];
}

export function ContainersTab() {
  const list = useModuleQuery('containers.list', null, { live: true, refresh: 10 });
  const stats = useModuleQuery('containers.stats', null, { live: true, refresh: 10 });
  const [open, setOpen] = React.useState<string | null>(null);
  const statsData = stats.isError ? undefined : stats.data;
  const cols = React.useMemo(() => columns(statsById(statsData)), [statsData]);
  return (
    <>
      <QueryView q={list} emptyText="No containers.">
        {(rows) => (
          <DataTable
            rows={rows as Row[]}
            rowKey={(r) => textOf(r.id)}
            columns={cols}
            onRowClick={(r) => setOpen(textOf(r.id))}
            actions={(r) => <ContainerButtons engine="docker" id={textOf(r.id)} state={r.state} />}
          />
        )}
      </QueryView>
      {open !== null && <ContainerDialog id={open} onClose={() => setOpen(null)} />}
    </>
  );
}

const MOUNT_COLUMNS: Column<Row>[] = [
  { key: 'Type', label: 'Type' },
  { key: 'Name', label: 'Volume' },
  { key: 'Source', label: 'Source', className: 'font-mono text-xs break-all' },
  { key: 'Destination', label: 'Destination', className: 'font-mono text-xs break-all' },
  { key: 'RW', label: 'RW' },
];

function ContainerDialog({ id, onClose }: { id: string; onClose: () => void }) {
  const logs = useModuleQuery('containers.logs', { id, lines: 400 }, { live: true, refresh: 5 });
  const inspect = useModuleQuery('containers.inspect', { id });
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent wide aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle className="break-all">Container {id}</DialogTitle>
        </DialogHeader>
        <Tabs defaultValue="logs">
          <TabsList>
            <TabsTrigger value="logs">Logs</TabsTrigger>
            <TabsTrigger value="config">Configuration</TabsTrigger>
          </TabsList>
          <TabsContent value="logs">
            <QueryView q={logs} empty={() => false}>
              {(d) => <CodeBlock className="max-h-[50vh]" value={d.text || '(no output)'} />}
            </QueryView>
          </TabsContent>
          <TabsContent value="config">
            <QueryView q={inspect} empty={() => false}>
              {/* The engine's own record, passed on as it came: any member may be missing. */}
              {(d: unknown) => {
                const get = (a: string, b?: string) => (b ? memberOf(memberOf(d, a), b) : memberOf(d, a));
                return (
                  <div className="flex flex-col gap-3">
                    <KeyValueGrid
                      fields={[
                        ['Image', () => get('Config', 'Image')],
                        ['State', () => get('State', 'Status')],
                        ['Started', () => get('State', 'StartedAt')],
                        ['Restart policy', () => memberOf(get('HostConfig', 'RestartPolicy'), 'Name')],
                        ['Restarts', () => get('RestartCount')],
                        ['Health', () => memberOf(get('State', 'Health'), 'Status')],
                        ['Network mode', () => get('HostConfig', 'NetworkMode')],
                        ['Memory limit', () => memoryLimit(get('HostConfig', 'Memory'))],
                        ['CPUs', () => cpuLimit(get('HostConfig', 'NanoCpus'))],
                        ['Privileged', () => get('HostConfig', 'Privileged')],
                      ]}
                    />
                    <p className="text-[13px] font-semibold">Environment (secrets masked)</p>
                    <CodeBlock className="max-h-40" value={listOf(get('Config', 'Env')).map(textOf).join('\n')} />
                    <p className="text-[13px] font-semibold">Mounts</p>
                    <DataTable
                      search={false}
                      rows={listOf(get('Mounts')) as Row[]}
                      rowKey={(_r, i) => String(i)}
                      columns={MOUNT_COLUMNS}
                    />
                    <p className="text-[13px] font-semibold">Ports</p>
                    <CodeBlock className="max-h-40" value={JSON.stringify(get('NetworkSettings', 'Ports') ?? null, null, 2)} />
                  </div>
                );
              }}
            </QueryView>
          </TabsContent>
        </Tabs>
      </DialogContent>
    </Dialog>
  );
}
