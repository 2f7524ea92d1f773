// Tabs that list what the machine has: interfaces and routes, saved
// profiles, sockets and NetworkManager's events.
import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Details, DetailsSummary } from '@/components/ui/details';
import { Select } from '@/components/ui/select';
import { CodeBlock } from '@/components/ui/values';
import { formatDateTime, formatRate } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { NetworkInterface, SavedConnection, SocketRow } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import {
  connectivityWord,
  deviceToggle,
  endpoint,
  errorCount,
  linkStateWord,
  matchesProtocol,
  processLabel,
  type ProtocolFilter,
} from './helpers';

export function InterfacesTab() {
  const ifs = useModuleQuery('network.interfaces', null, { live: true, refresh: 5 });
  const routes = useModuleQuery('network.routes');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={ifs} empty={() => false}>
        {(data) => (
          <div className="flex flex-col gap-3">
            <p className="flex items-center gap-2 text-[13px]">
              Internet connectivity (NetworkManager): <StatusBadge s={connectivityWord(data.connectivity)} />
            </p>
            <DataTable<NetworkInterface>
              rows={data.interfaces}
              rowKey={(r) => r.name}
              columns={[
                { key: 'name', label: 'Interface' },
                { key: 'type', label: 'Type' },
                { key: 'state', label: 'State', render: (r) => <StatusBadge s={linkStateWord(r.state)} /> },
                { key: 'connection', label: 'Connection' },
                { key: 'ipv4', label: 'IPv4' },
                { key: 'ipv6', label: 'IPv6', className: 'text-xs' },
                { key: 'mac', label: 'MAC', className: 'font-mono text-xs' },
                { key: 'speed_mbps', label: 'Link' },
                { key: 'rx_bps', label: '↓', align: 'right', render: (r) => formatRate(r.rx_bps) },
                { key: 'tx_bps', label: '↑', align: 'right', render: (r) => formatRate(r.tx_bps) },
                { key: 'errors', label: 'Errors', align: 'right', text: errorCount, sortValue: errorCount, render: errorCount },
              ]}
              actions={(r) => {
                const toggle = deviceToggle(r);
                return toggle && <ActionButton action={toggle.action}>{toggle.label}</ActionButton>;
              }}
            />
          </div>
        )}
      </QueryView>
      <SectionCard title="Routing table & gateway">
        <QueryView q={routes} empty={() => false}>
          {(data) => (
            <div className="flex flex-col gap-3">
              <p className="text-[13px]">
                Default gateway: <b>{textOf(data.default_gateway) || 'none'}</b>
              </p>
              <DataTable
                search={false}
                rows={data.ipv4}
                rowKey={(_r, i) => String(i)}
                columns={[
                  { key: 'dst', label: 'Destination' },
                  { key: 'gateway', label: 'Gateway' },
                  { key: 'dev', label: 'Interface' },
                  { key: 'protocol', label: 'Protocol' },
                  { key: 'metric', label: 'Metric' },
                  { key: 'prefsrc', label: 'Source' },
                ]}
              />
              <Details>
                <DetailsSummary>IPv6 routes &amp; neighbours</DetailsSummary>
                <CodeBlock value={{ ipv6: data.ipv6, neighbours: data.neighbours }} />
              </Details>
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

export function SavedTab() {
  const q = useModuleQuery('network.saved');
  return (
    <QueryView q={q}>
      {(data) => (
        <div className="flex flex-col gap-3">
          <DataTable<SavedConnection>
            rows={data.connections.filter((c) => c.kind !== 'Loopback')}
            rowKey={(r) => r.uuid}
            columns={[
              { key: 'name', label: 'Profile' },
              { key: 'kind', label: 'Type' },
              { key: 'device', label: 'Device' },
              { key: 'active', label: 'Active', render: (r) => (r.active ? <Badge variant="success">active</Badge> : null) },
              { key: 'autoconnect', label: 'Auto-connect' },
              { key: 'last_used', label: 'Last used' },
            ]}
            actions={(r) => (
              <>
                {r.active ? (
                  <ActionButton action={{ kind: 'conn_down', uuid: r.uuid }}>Disconnect</ActionButton>
                ) : (
                  <ActionButton action={{ kind: 'conn_up', uuid: r.uuid }}>Connect</ActionButton>
                )}
                <ActionButton action={{ kind: 'conn_delete', uuid: r.uuid }}>Forget</ActionButton>
              </>
            )}
          />
          {data.note && <p className="text-xs text-muted-foreground">{data.note}</p>}
        </div>
      )}
    </QueryView>
  );
}

const CONNECTION_COLUMNS: Column<SocketRow>[] = [
  { key: 'proto', label: 'Proto' },
  { key: 'local', label: 'Local', text: (r) => endpoint(r.local_addr, r.local_port), render: (r) => endpoint(r.local_addr, r.local_port) },
  { key: 'remote', label: 'Remote', text: (r) => endpoint(r.remote_addr, r.remote_port), render: (r) => endpoint(r.remote_addr, r.remote_port) },
  { key: 'state', label: 'State' },
  { key: 'process', label: 'Process', text: processLabel, render: processLabel },
];

// A socket is its protocol and its two ends: its row stays its own across polls and sorts.
const socketKey = (r: SocketRow) =>
  `${r.proto} ${endpoint(r.local_addr, r.local_port)} ${endpoint(r.remote_addr, r.remote_port)}`;

export function ConnectionsTab() {
  const q = useModuleQuery('network.connections', null, { live: true, refresh: 10 });
  const [filter, setFilter] = React.useState<ProtocolFilter>('all');
  // "All" is the reply's own list: a poll then makes no copy of thousands of rows.
  const rows = React.useMemo(() => (filter === 'all' ? (q.data ?? []) : (q.data ?? []).filter((r) => matchesProtocol(r, filter))), [q.data, filter]);
  // Made again only when the filter changes: a poll then leaves the filter bar alone.
  const filters = React.useMemo(
    () => (
      <Select aria-label="Protocol filter" value={filter} onChange={(e) => setFilter(e.target.value as ProtocolFilter)}>
        <option value="all">All</option>
        <option value="tcp">TCP</option>
        <option value="udp">UDP</option>
        <option value="listen">Listening</option>
      </Select>
    ),
    [filter],
  );
  return (
    <QueryView q={q}>
      {() => (
        <DataTable<SocketRow>
          rows={rows}
          rowKey={socketKey}
          windowed
          filters={filters}
          columns={CONNECTION_COLUMNS}
        />
      )}
    </QueryView>
  );
}

export function EventsTab() {
  const q = useModuleQuery('network.events');
  return (
    <QueryView q={q} emptyText="No network events in the last 3 days.">
      {(rows) => (
        <DataTable
          rows={rows}
          rowKey={(_r, i) => String(i)}
          columns={[
            { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
            { key: 'level', label: 'Level' },
            { key: 'message', label: 'Event' },
          ]}
        />
      )}
    </QueryView>
  );
}
