import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { SavedConnection } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { environmentText, hostPort, joinedOrNone } from './helpers';

export function VpnProxyTab() {
  const vpn = useModuleQuery('network.vpn');
  const proxy = useModuleQuery('network.proxy');
  return (
    <div className="grid gap-6 lg:grid-cols-2">
      <SectionCard title="VPN connections">
        <QueryView q={vpn} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-4">
              <DataTable<SavedConnection>
                search={false}
                rows={d.connections}
                rowKey={(r) => textOf(r.uuid)}
                emptyText="No VPN profiles configured in NetworkManager."
                columns={[
                  { key: 'name', label: 'VPN' },
                  { key: 'type', label: 'Type' },
                  { key: 'active', label: 'Active', render: (r) => <StatusBadge s={r.active ? 'connected' : 'inactive'} /> },
                ]}
                actions={(r) =>
                  r.active ? (
                    <ActionButton action={{ kind: 'conn_down', uuid: r.uuid }}>Disconnect</ActionButton>
                  ) : (
                    <ActionButton action={{ kind: 'conn_up', uuid: r.uuid }}>Connect</ActionButton>
                  )
                }
              />
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Tunnel interfaces', joinedOrNone(d.tunnel_interfaces)],
                  ['NetworkManager VPN plugins', joinedOrNone(d.installed_plugins)],
                  ['WireGuard tools', d.wireguard_tools],
                  ['Tailscale', d.tailscale],
                ]}
              />
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Proxy configuration">
        <QueryView q={proxy} empty={() => false}>
          {(d) => (
            <KeyValueGrid
              cols={1}
              fields={[
                ['GNOME proxy mode', d.gnome_mode],
                ['Auto-config URL', d.autoconfig_url],
                ['HTTP', hostPort(d.http)],
                ['HTTPS', hostPort(d.https)],
                ['SOCKS', hostPort(d.socks)],
                ['Ignore hosts', d.ignore_hosts],
                ['Environment', environmentText(d.environment)],
                ['APT proxy', joinedOrNone(d.apt, ' ')],
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
