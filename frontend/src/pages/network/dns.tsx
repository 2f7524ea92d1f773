import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Details, DetailsSummary } from '@/components/ui/details';
import { Input } from '@/components/ui/input';
import { CodeBlock } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { DnsConfiguration } from '@/lib/queries';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { dnsInUse, dnsServers } from './helpers';

/** The servers in use, from whichever source named them. */
function DnsServersCard({ data }: { data: DnsConfiguration }) {
  const inUse = dnsInUse(data);
  return (
    <SectionCard title="DNS servers per link">
      <DataTable
        search={false}
        rows={inUse.rows}
        rowKey={(r) => r.link}
        emptyText="No DNS server named by resolvectl or /etc/resolv.conf."
        columns={[
          { key: 'link', label: 'Link' },
          { key: 'servers', label: 'Servers' },
        ]}
      />
      {inUse.source && <p className="mt-3 text-xs text-muted-foreground">From {inUse.source}.</p>}
      <p className="mt-3 text-[13px]">systemd-resolved: {data.resolved_active === true ? 'active' : 'inactive'}</p>
    </SectionCard>
  );
}

export function DnsTab() {
  const q = useModuleQuery('network.dns');
  // By connection uuid; never filled from the current servers.
  const [texts, setTexts] = React.useState<Record<string, string>>({});
  return (
    <QueryView q={q} empty={() => false}>
      {(data) => (
        <div className="flex flex-col gap-6">
          <DnsServersCard data={data} />
          <SectionCard
            title="Configure DNS (per connection)"
            description="Preview shows current and new servers; the connection briefly reconnects"
          >
            <div className="flex flex-col gap-3">
              {data.connections.map((c) => {
                const uuid = c.uuid;
                const name = c.name;
                const text = Object.hasOwn(texts, uuid) ? texts[uuid] : '';
                const servers = dnsServers(text);
                return (
                  <div key={uuid} className="flex flex-wrap items-center gap-2 text-[13px]">
                    <b className="w-40 truncate" title={name}>
                      {name}
                    </b>
                    <span className="text-muted-foreground">current: {c.manual_ipv4_dns || 'automatic'}</span>
                    <Input
                      className="w-64"
                      aria-label={`DNS for ${name}`}
                      placeholder="e.g. 1.1.1.1 9.9.9.9"
                      value={text}
                      onChange={(e) => setTexts((t) => ({ ...t, [uuid]: e.target.value }))}
                    />
                    {/* No servers with the automatic ones ignored would leave none at all: "Reset to automatic" is for that. */}
                    <ActionButton
                      disabled={servers.length === 0}
                      action={{ kind: 'conn_set_dns', uuid, servers, ignore_auto: true }}
                      invalidate={['network.dns']}
                    >
                      Apply
                    </ActionButton>
                    <ActionButton action={{ kind: 'conn_set_dns', uuid, servers: [], ignore_auto: false }} invalidate={['network.dns']}>
                      Reset to automatic
                    </ActionButton>
                  </div>
                );
              })}
            </div>
          </SectionCard>
          <Details>
            <DetailsSummary>resolvectl status</DetailsSummary>
            <CodeBlock value={data.status} />
          </Details>
        </div>
      )}
    </QueryView>
  );
}
