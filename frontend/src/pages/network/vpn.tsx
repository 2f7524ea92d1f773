import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { SavedConnection } from '@/lib/queries';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { environmentText, hostPort, joinedOrNone, proxyModeText, unsetWord } from './helpers';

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
                rowKey={(r) => r.uuid}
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
                ['GNOME proxy mode', proxyModeText(d.gnome_mode)],
                // Once GNOME's settings were read, an empty one is "none", not unknown.
                ['Auto-config URL', d.autoconfig_url ?? unsetWord(d.gnome_mode)],
                ['HTTP', hostPort(d.http) ?? unsetWord(d.gnome_mode)],
                ['HTTPS', hostPort(d.https) ?? unsetWord(d.gnome_mode)],
                ['SOCKS', hostPort(d.socks) ?? unsetWord(d.gnome_mode)],
                ['Ignore hosts', d.ignore_hosts ?? unsetWord(d.gnome_mode)],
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
