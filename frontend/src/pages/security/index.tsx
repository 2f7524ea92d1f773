import { BadgeCheck, Eye, Fingerprint, Flame, KeyRound, ListChecks, Lock, Radar, Shield, ShieldCheck, UserCheck } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { FirewallTab, OverviewTab, PortsTab, SshTab } from './overview';
import { AccountsTab, PersistenceTab, SystemTab } from './protection';
import { ComplianceTab, EventsTab, PrivacyTab } from './privacy';

const TABS: PageTab[] = [
  { value: 'score', label: 'Overview', icon: ShieldCheck, body: OverviewTab },
  { value: 'fw', label: 'Firewall', icon: Flame, body: FirewallTab },
  { value: 'ports', label: 'Ports & connections', icon: Radar, body: PortsTab },
  { value: 'ssh', label: 'SSH', icon: KeyRound, body: SshTab },
  { value: 'accounts', label: 'Accounts & logins', icon: UserCheck, body: AccountsTab },
  { value: 'system', label: 'System protection', icon: Lock, body: SystemTab },
  { value: 'persist', label: 'Persistence checks', icon: Fingerprint, body: PersistenceTab },
  { value: 'privacy', label: 'Privacy', icon: Eye, body: PrivacyTab },
  { value: 'events', label: 'Event logs', icon: ListChecks, body: EventsTab },
  { value: 'compliance', label: 'Compliance', icon: BadgeCheck, body: ComplianceTab },
] as const;

export default function SecurityPage() {
  return (
    <div>
      <PageHeader
        icon={Shield}
        title="Security & Privacy"
        description="Transparent configuration checks. This is not an antivirus and does not claim to detect malware."
        queries={['security.score', 'security.ports', 'security.firewall']}
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
