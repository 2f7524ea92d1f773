import * as React from 'react';
import { Activity, GitBranch, ScrollText, Shield } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { Select } from '@/components/ui/select';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatBytes } from '@/lib/format';
import type { ServiceRow, UnitDependency, UnitDetails } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { ServiceButtons } from '@/shared/service-buttons';
import { dependencyNodes, emptyWhenComplete, depthOf, isStateFilter, logLine, passesState, STATE_FILTERS, type StateFilter } from './services';

export function ProtectionBadge({ protection }: { protection: unknown }) {
  if (typeof protection !== 'string' || protection === '') return null;
  return (
    <Badge variant={protection === 'critical' ? 'destructive' : 'warning'} className="whitespace-nowrap">
      <Shield aria-hidden />
      {protection}
    </Badge>
  );
}

const COLUMNS: Column<ServiceRow>[] = [
  { key: 'unit', label: 'Service' },
  { key: 'description', label: 'Description' },
  { key: 'active', label: 'State', render: (r) => <StatusBadge s={r.active === 'active' ? r.sub : r.active} /> },
  { key: 'enabled', label: 'At boot', render: (r) => <StatusBadge s={r.enabled} /> },
  { key: 'memory', label: 'Memory', align: 'right', render: (r) => formatBytes(r.memory) },
  { key: 'protection', label: 'Protection', render: (r) => <ProtectionBadge protection={r.protection} /> },
];

interface OpenService {
  unit: string;
  user: boolean;
}

export function ServiceTable({ user }: { user: boolean }) {
  const q = useModuleQuery('services.list', { user }, { live: true, refresh: 15 });
  const [filter, setFilter] = React.useState<StateFilter>('all');
  const [open, setOpen] = React.useState<OpenService | null>(null);
  const data = q.data;
  const rows = React.useMemo(() => (Array.isArray(data) ? data.filter((r) => passesState(r, filter)) : []), [data, filter]);
  return (
    <>
      <QueryView q={q}>
        {() => (
          <DataTable
            columns={COLUMNS}
            rows={rows}
            rowKey={(r) => r.unit}
            onRowClick={(r) => setOpen({ unit: r.unit, user })}
            actions={(r) => <ServiceButtons row={r} />}
            filters={
              <Select aria-label="State filter" value={filter} onChange={(e) => isStateFilter(e.target.value) && setFilter(e.target.value)}>
                {STATE_FILTERS.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </Select>
            }
          />
        )}
      </QueryView>
      {open && <ServiceDialog unit={open.unit} user={open.user} onClose={() => setOpen(null)} />}
    </>
  );
}

const RESTART_POLICIES = ['no', 'on-failure', 'on-abnormal', 'always'];

export function ServiceDialog({ unit, user, onClose }: OpenService & { onClose: () => void }) {
  const details = useModuleQuery('services.details', { unit, user });
  const deps = useModuleQuery('services.deps', { unit, user });
  const logs = useModuleQuery('services.logs', { unit, user, lines: 200 });
  const [policy, setPolicy] = React.useState('on-failure');
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent wide aria-describedby={undefined}>
        <DialogTitle>{unit}</DialogTitle>
        <Tabs defaultValue="status">
          <TabsList>
            <TabsTrigger value="status">
              <Activity aria-hidden />
              Status
            </TabsTrigger>
            <TabsTrigger value="deps">
              <GitBranch aria-hidden />
              Dependencies
            </TabsTrigger>
            <TabsTrigger value="logs">
              <ScrollText aria-hidden />
              Logs
            </TabsTrigger>
          </TabsList>
          <TabsContent value="status">
            <QueryView q={details}>
              {(reply) => {
                const d = reply as UnitDetails;
                return (
                <div className="flex flex-col gap-4">
                  {typeof d.protection === 'string' && (
                    <StatusPanel
                      status={d.protection === 'critical' ? 'permission_required' : 'partial'}
                      title={`Protected: ${d.protection}`}
                    >
                      {d.protection === 'critical'
                        ? 'Stopping, disabling or masking this service is blocked.'
                        : 'Changes require typed confirmation.'}
                    </StatusPanel>
                  )}
                  <KeyValueGrid data={d.properties ?? {}} />
                  <p className="text-xs text-muted-foreground">{`Security exposure: ${textOf(d.security_score)}`}</p>
                  {!user && (
                    <div className="flex flex-wrap items-center gap-2">
                      <Select aria-label="Restart policy" value={policy} onChange={(e) => setPolicy(e.target.value)}>
                        {RESTART_POLICIES.map((p) => (
                          <option key={p} value={p}>
                            {p}
                          </option>
                        ))}
                      </Select>
                      <ActionButton action={{ kind: 'service_restart_policy', unit, policy }}>Set recovery policy</ActionButton>
                    </div>
                  )}
                  <CodeBlock value={d.status} className="max-h-72" />
                </div>
                );
              }}
            </QueryView>
          </TabsContent>
          <TabsContent value="deps">
            <QueryView q={deps}>
              {(reply) => {
                const d = reply as NonNullable<typeof reply>;
                return (
                <div>
                  <p className="sr-only">{dependencyNodes(d.requires, d.required_by)}</p>
                  <div className="grid gap-4 md:grid-cols-2">
                    <DependencyList title="Requires / wants" entries={d.requires} />
                    <DependencyList title="Required by" entries={d.required_by} />
                  </div>
                </div>
                );
              }}
            </QueryView>
          </TabsContent>
          <TabsContent value="logs">
            <QueryView q={logs} empty={emptyWhenComplete(logs)}>
              {(entries) =>
                entries.length === 0 ? null : <CodeBlock value={entries.map(logLine).join('\n')} className="max-h-96" />
              }
            </QueryView>
          </TabsContent>
        </Tabs>
      </DialogContent>
    </Dialog>
  );
}

function DependencyList({ title, entries }: { title: string; entries: UnitDependency[] | undefined }) {
  const list = listOf(entries) as UnitDependency[];
  return (
    <div>
      <h3 className="mb-1 text-xs font-semibold">{title}</h3>
      <ul
        aria-label={title}
        // A list that scrolls on its own takes focus, so the keyboard can scroll it.
        // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
        tabIndex={0}
        className="inset-panel max-h-72 overflow-auto p-2 text-xs"
      >
        {list.map((d, i) => (
          <li key={i} style={{ paddingLeft: depthOf(d) * 12 }}>
            {d.unit}
          </li>
        ))}
      </ul>
    </div>
  );
}
