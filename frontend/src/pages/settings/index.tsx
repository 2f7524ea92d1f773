import { Cog, ExternalLink, FileDiff, Globe, HardDrive, Layers, CheckCheck, Monitor, Server, SlidersHorizontal, Terminal } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { PageHeader } from '@/shared/page-header';
import { GeneralTab } from './general';
import { BootTab, EnvironmentTab, KernelTab, ReposTab, SystemdTab } from './readonly-tabs';
import { DesktopTab, PanelsTab, SnapshotsTab, ValidationTab } from './tabs';

const TABS = [
  ['gen', 'General', Globe, GeneralTab],
  ['panels', 'Settings shortcuts', ExternalLink, PanelsTab],
  ['valid', 'Validation', CheckCheck, ValidationTab],
  ['desk', 'Desktop', Monitor, DesktopTab],
  ['boot', 'Boot & GRUB', Server, BootTab],
  ['kernel', 'Kernel', Cog, KernelTab],
  ['sysd', 'systemd, swap & mounts', HardDrive, SystemdTab],
  ['env', 'Environment', Terminal, EnvironmentTab],
  ['repos', 'Package sources', Layers, ReposTab],
  ['snap', 'Snapshots & compare', FileDiff, SnapshotsTab],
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
      <Tabs defaultValue="gen">
        <TabsList>
          {TABS.map(([value, label, Icon]) => (
            <TabsTrigger key={value} value={value}>
              <Icon aria-hidden />
              {label}
            </TabsTrigger>
          ))}
        </TabsList>
        {TABS.map(([value, , , Content]) => (
          <TabsContent key={value} value={value}>
            <Content />
          </TabsContent>
        ))}
      </Tabs>
    </div>
  );
}
