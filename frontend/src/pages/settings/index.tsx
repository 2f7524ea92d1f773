import { Cog, ExternalLink, FileDiff, Globe, HardDrive, Layers, CheckCheck, Monitor, Server, SlidersHorizontal, Terminal } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { GeneralTab } from './general';
import { BootTab, EnvironmentTab, KernelTab, ReposTab, SystemdTab } from './readonly-tabs';
import { DesktopTab, PanelsTab, SnapshotsTab, ValidationTab } from './tabs';

const TABS: PageTab[] = [
  { value: 'gen', label: 'General', icon: Globe, body: GeneralTab },
  { value: 'panels', label: 'Settings shortcuts', icon: ExternalLink, body: PanelsTab },
  { value: 'valid', label: 'Validation', icon: CheckCheck, body: ValidationTab },
  { value: 'desk', label: 'Desktop', icon: Monitor, body: DesktopTab },
  { value: 'boot', label: 'Boot & GRUB', icon: Server, body: BootTab },
  { value: 'kernel', label: 'Kernel', icon: Cog, body: KernelTab },
  { value: 'sysd', label: 'systemd, swap & mounts', icon: HardDrive, body: SystemdTab },
  { value: 'env', label: 'Environment', icon: Terminal, body: EnvironmentTab },
  { value: 'repos', label: 'Package sources', icon: Layers, body: ReposTab },
  { value: 'snap', label: 'Snapshots & compare', icon: FileDiff, body: SnapshotsTab },
] as const;

export default function SystemSettingsPage() {
  return (
    <div>
      <PageHeader
        icon={SlidersHorizontal}
        title="System Settings & Configuration"
        description="Hostname, time, locale, boot, kernel and configuration snapshots. Critical changes are previewed and confirmed."
        queries={['settings.system']}
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
