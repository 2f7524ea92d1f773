import { AppWindow, Archive, Box, Boxes, History, Layers, Package, PackageOpen, Scale, Search, Wrench } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { AppImagesTab } from './appimages';
import { AppsTab } from './apps';
import { DepsTab } from './deps';
import { FindTab } from './find';
import { HistoryTab } from './history';
import { LicencesTab } from './licences';
import { PackagesTab } from './packages';
import { ReposTab } from './repos';
import { UnusedTab } from './unused';

const TABS: PageTab[] = [
  { value: 'apps', label: 'Applications', icon: AppWindow, body: () => <AppsTab /> },
  { value: 'find', label: 'Find & install', icon: Search, body: () => <FindTab /> },
  { value: 'apt', label: 'APT packages', icon: Package, body: () => <PackagesTab source="apt" /> },
  { value: 'snap', label: 'Snaps', icon: Boxes, body: () => <PackagesTab source="snap" /> },
  { value: 'flatpak', label: 'Flatpak', icon: PackageOpen, body: () => <PackagesTab source="flatpak" /> },
  { value: 'appimage', label: 'AppImages', icon: Box, body: () => <AppImagesTab /> },
  { value: 'repos', label: 'Repositories', icon: Layers, body: () => <ReposTab /> },
  { value: 'deps', label: 'Dependencies & repair', icon: Wrench, body: () => <DepsTab /> },
  { value: 'history', label: 'History', icon: History, body: () => <HistoryTab /> },
  { value: 'unused', label: 'Unused apps', icon: Archive, body: () => <UnusedTab /> },
  { value: 'licenses', label: 'Licences', icon: Scale, body: () => <LicencesTab /> },
] as const;

export default function SoftwarePage() {
  return (
    <div>
      <PageHeader
        icon={Package}
        title="Software"
        description="APT, Snap, Flatpak and AppImage applications"
        queries={['software.apps', 'software.apt', 'software.snap']}
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
