// The process list with its owner filter and the dialog of one process. The
// Startup & Services page and the Performance page both show it, each with
// its own filter state.
import * as React from 'react';
import { Pause, Play, Skull, Square } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Checkbox } from '@/components/ui/checkbox';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { InlineField } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { CodeBlock, KeyValueGrid, type KeyValueField } from '@/components/ui/values';
import { formatBytes, formatDuration, formatRate } from '@/lib/format';
import type { ProcessDetails, ProcessRow, SocketRow } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { memberOf, textOf } from '@/lib/text';
import { DataTable, type Column } from './data-table';
import { filterProcesses, isOwnerFilter, type OwnerFilter } from './process-rows';

const ZOMBIE_NOTE = ' Zombie processes are already dead; they disappear when their parent collects them.';

const COLUMNS: Column<ProcessRow>[] = [
  { key: 'name', label: 'Name' },
  { key: 'pid', label: 'PID', align: 'right' },
  { key: 'user', label: 'User' },
  { key: 'cpu', label: 'CPU %', align: 'right' },
  { key: 'mem', label: 'Memory', align: 'right', render: (p) => formatBytes(p.mem) },
  { key: 'read_bps', label: 'Disk R', align: 'right', render: (p) => formatRate(p.read_bps) },
  { key: 'write_bps', label: 'Disk W', align: 'right', render: (p) => formatRate(p.write_bps) },
  { key: 'nice', label: 'Nice', align: 'right' },
  {
    key: 'state',
    label: 'State',
    render: (p) => (p.zombie ? <Badge variant="warning">zombie</Badge> : textOf(p.state) || '—'),
  },
  { key: 'unit', label: 'Service/scope', className: 'text-xs' },
];

const rowKey = (p: ProcessRow) => String(p.pid);

// Drawn again only for another process: a refresh's new figures leave the button alone.
const EndButton = React.memo(function EndButton({ pid }: { pid: number }) {
  return (
    <ActionButton action={{ kind: 'process_signal', pid, signal: 'term' }}>
      End
    </ActionButton>
  );
});

const endAction = (p: ProcessRow) => <EndButton pid={p.pid} />;

export function ProcessTable() {
  const list = useModuleQuery('processes.list', null, { live: true, refresh: 3 });
  const overview = useModuleQuery('system.overview');
  const [owner, setOwner] = React.useState<OwnerFilter>('mine');
  const [kernel, setKernel] = React.useState(false);
  const [openPid, setOpenPid] = React.useState<number | null>(null);
  const user = overview.isError ? null : textOf(overview.data?.user) || null;
  const all = list.data?.processes;
  // Same reply, same rows: the table then neither re-sorts nor re-draws.
  const rows = React.useMemo(
    () => filterProcesses(Array.isArray(all) ? all : [], owner, kernel, user),
    [all, owner, kernel, user],
  );
  const zombies = list.data?.zombies ?? 0;
  // Made again only when a filter changes: a poll then leaves the filter bar alone.
  const filters = React.useMemo(
    () => (
      <>
        <Select aria-label="Owner filter" value={owner} onChange={(e) => isOwnerFilter(e.target.value) && setOwner(e.target.value)}>
          <option value="mine">My processes</option>
          <option value="all">All users</option>
          <option value="others">Other users/system</option>
          <option value="zombie">{`Zombies (${zombies})`}</option>
        </Select>
        <label className="flex items-center gap-2 text-[13px]">
          <Checkbox checked={kernel} onCheckedChange={setKernel} />
          kernel threads
        </label>
      </>
    ),
    [owner, kernel, zombies],
  );

  return (
    <>
      <QueryView q={list} empty={() => false}>
        {(data) => (
          <div className="flex flex-col gap-2">
            <DataTable
              columns={COLUMNS}
              rows={rows}
              rowKey={rowKey}
              windowed
              initialSort={{ key: 'cpu', dir: 'desc' }}
              dense
              onRowClick={(p) => setOpenPid(p.pid)}
              filters={filters}
              actions={endAction}
            />
            <p className="text-xs text-muted-foreground">
              {textOf(data.note)}
              {ZOMBIE_NOTE}
            </p>
          </div>
        )}
      </QueryView>
      {openPid !== null && <ProcessDialog pid={openPid} onClose={() => setOpenPid(null)} />}
    </>
  );
}

/** "{source} · {package} · {version}" of the non-empty ones; nothing without an origin. */
export function providedBy(origin: ProcessDetails['origin'] | undefined): string | null {
  if (!origin) return null;
  const parts = [origin.source, origin.package, origin.version].map((v) => textOf(v)).filter((v) => v !== '');
  return parts.length ? parts.join(' · ') : null;
}

const fieldsOf = (d: ProcessDetails): KeyValueField<ProcessDetails>[] => {
  const s = d.summary;
  return [
    ['Name', s?.name],
    ['User', s?.user],
    ['State', textOf(memberOf(d.status, 'State'))],
    ['Parent PID', s?.ppid],
    ['CPU', s && s.cpu !== null && s.cpu !== undefined ? `${s.cpu}%` : null],
    ['Memory (RSS)', s?.mem, formatBytes],
    ['Threads', textOf(memberOf(d.status, 'Threads'))],
    ['Nice', s?.nice],
    ['Running for', s?.run_time, formatDuration],
    ['Open files', d.open_files],
    ['Working dir', d.cwd],
    ['Unit', s?.unit],
    ['Disk read', s?.read_total, formatBytes],
    ['Disk written', s?.write_total, formatBytes],
    ['Environment', d.environment_variables],
    ['Executable', s?.exe || d.exe],
    ['Provided by', providedBy(d.origin)],
    ['Publisher', d.origin?.publisher],
  ];
};

const CONNECTION_COLUMNS: Column<SocketRow>[] = [
  { key: 'proto', label: 'Proto' },
  { key: 'local', label: 'Local', text: (c) => `${textOf(c.local_addr)}:${textOf(c.local_port)}`, render: (c) => `${textOf(c.local_addr)}:${textOf(c.local_port)}` },
  { key: 'remote', label: 'Remote', text: (c) => `${textOf(c.remote_addr)}:${textOf(c.remote_port)}`, render: (c) => `${textOf(c.remote_addr)}:${textOf(c.remote_port)}` },
  { key: 'state', label: 'State' },
];

function ProcessDialog({ pid, onClose }: { pid: number; onClose: () => void }) {
  const details = useModuleQuery('processes.details', { pid }, { live: true, refresh: 5 });
  // Each dialog starts at 10, whatever the process's own nice value.
  const [nice, setNice] = React.useState('10');
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent wide aria-describedby={undefined}>
        <DialogTitle>{`Process ${pid}`}</DialogTitle>
        <QueryView q={details}>
          {(reply) => {
            const d = reply as ProcessDetails;
            return (
            <div className="flex flex-col gap-4">
              <KeyValueGrid data={d} fields={fieldsOf(d)} />
              <CodeBlock value={textOf(d.summary?.cmd)} className="max-h-28" />
              {Array.isArray(d.connections) && d.connections.length > 0 && (
                <DataTable
                  columns={CONNECTION_COLUMNS}
                  rows={d.connections}
                  rowKey={(_c, i) => String(i)}
                  search={false}
                  dense
                />
              )}
            </div>
            );
          }}
        </QueryView>
        <div className="flex flex-wrap items-center gap-2 pt-2">
          <ActionButton action={{ kind: 'process_signal', pid, signal: 'term' }} icon={<Square aria-hidden />}>
            End (SIGTERM)
          </ActionButton>
          <ActionButton action={{ kind: 'process_signal', pid, signal: 'kill' }} variant="destructive" icon={<Skull aria-hidden />}>
            Force kill
          </ActionButton>
          <ActionButton action={{ kind: 'process_signal', pid, signal: 'stop' }} icon={<Pause aria-hidden />}>
            Pause
          </ActionButton>
          <ActionButton action={{ kind: 'process_signal', pid, signal: 'cont' }} icon={<Play aria-hidden />}>
            Resume
          </ActionButton>
          <InlineField label="Nice" min={-20} max={19} value={nice} onChange={(e) => setNice(e.target.value)} />
          <ActionButton action={{ kind: 'process_renice', pid, nice: Number(nice) }}>Set priority</ActionButton>
        </div>
      </DialogContent>
    </Dialog>
  );
}
