import { Activity, Bookmark, Cable, ChartNoAxesColumn, Globe, LifeBuoy, ListTree, Radar, Route, Shield, Wifi } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { ConnectionsTab, EventsTab, InterfacesTab, SavedTab } from './links';
import { DnsTab } from './dns';
import { WifiTab } from './wifi';
import { TrafficTab } from './traffic';
import { TestsTab, TroubleshooterTab } from './tests';
import { VpnProxyTab } from './vpn';

const TABS: PageTab[] = [
  { value: 'if', label: 'Interfaces & routes', icon: Cable, body: InterfacesTab },
  { value: 'wifi', label: 'Wi-Fi', icon: Wifi, body: WifiTab },
  { value: 'saved', label: 'Saved connections', icon: Bookmark, body: SavedTab },
  { value: 'dns', label: 'DNS', icon: Route, body: DnsTab },
  { value: 'traffic', label: 'Traffic', icon: ChartNoAxesColumn, body: TrafficTab },
  { value: 'conns', label: 'Connections & ports', icon: Radar, body: ConnectionsTab },
  { value: 'tools', label: 'Tests', icon: Activity, body: TestsTab },
  { value: 'wizard', label: 'Troubleshooter', icon: LifeBuoy, body: TroubleshooterTab },
  { value: 'vpn', label: 'VPN & proxy', icon: Shield, body: VpnProxyTab },
  { value: 'events', label: 'Events', icon: ListTree, body: EventsTab },
] as const;

export default function NetworkPage() {
  return (
    <div>
      <PageHeader
        icon={Globe}
        title="Network & Internet"
        description="Interfaces, Wi-Fi, DNS, routing, traffic and diagnostics"
        queries={['network.interfaces', 'network.wifi']}
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
