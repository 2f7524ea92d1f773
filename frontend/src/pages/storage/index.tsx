import {
  Activity,
  ChartColumn,
  Copy,
  Database,
  Download,
  FileWarning,
  Gauge,
  HardDrive,
  HardDriveDownload,
  History,
  ScanLine,
  Thermometer,
  Trash2,
} from 'lucide-react';
import { Button } from '@/components/ui/button';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { PageHeader } from '@/shared/page-header';
import { ActivityTab } from './activity';
import { AnalyzerTab } from './analyzer';
import { BenchmarkTab, CachesTab, DownloadsTab, StorageTrashTab } from './extras';
import { DevicesTab } from './devices';
import { HealthTab } from './health';
import { DuplicatesTab, EmptyTab, LargeFilesTab, OldFilesTab } from './scans';
import { TrendsTab } from './trends';
import { UsageTab } from './usage';

const TABS: PageTab[] = [
  { value: 'devices', label: 'Devices', icon: HardDrive, body: () => <DevicesTab /> },
  { value: 'usage', label: 'Usage', icon: Database, body: () => <UsageTab /> },
  { value: 'health', label: 'Health', icon: Thermometer, body: () => <HealthTab /> },
  { value: 'activity', label: 'Activity', icon: Activity, body: () => <ActivityTab /> },
  { value: 'analyzer', label: 'Folder analyzer', icon: ChartColumn, body: () => <AnalyzerTab /> },
  { value: 'large', label: 'Large files', icon: HardDriveDownload, body: () => <LargeFilesTab /> },
  { value: 'dupes', label: 'Duplicates', icon: Copy, body: () => <DuplicatesTab /> },
  { value: 'empty', label: 'Empty', icon: ScanLine, body: () => <EmptyTab /> },
  { value: 'old', label: 'Old files', icon: History, body: () => <OldFilesTab /> },
  { value: 'downloads', label: 'Downloads', icon: Download, body: () => <DownloadsTab /> },
  { value: 'caches', label: 'Caches', icon: Database, body: () => <CachesTab /> },
  { value: 'trash', label: 'Trash', icon: Trash2, body: () => <StorageTrashTab /> },
  { value: 'bench', label: 'Benchmark', icon: Gauge, body: () => <BenchmarkTab /> },
  { value: 'trends', label: 'Trends', icon: FileWarning, body: () => <TrendsTab /> },
];

export default function StoragePage() {
  const devices = useModuleQuery('storage.devices');
  const navigate = useUiStore((s) => s.navigate);
  return (
    <div>
      <PageHeader
        icon={HardDrive}
        title="Storage"
        description="Drives, partitions, health, usage analysis and cleanup"
        queries={['storage.devices', 'storage.usage']}
        updatedAt={devices.collectedAt}
        actions={
          <Button variant="outline" size="sm" onClick={() => navigate('cleanup')}>
            Space recovery estimate →
          </Button>
        }
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
