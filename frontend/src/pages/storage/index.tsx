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
  type LucideIcon,
} from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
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

const TABS: [string, string, LucideIcon, () => React.ReactNode][] = [
  ['devices', 'Devices', HardDrive, () => <DevicesTab />],
  ['usage', 'Usage', Database, () => <UsageTab />],
  ['health', 'Health', Thermometer, () => <HealthTab />],
  ['activity', 'Activity', Activity, () => <ActivityTab />],
  ['analyzer', 'Folder analyzer', ChartColumn, () => <AnalyzerTab />],
  ['large', 'Large files', HardDriveDownload, () => <LargeFilesTab />],
  ['dupes', 'Duplicates', Copy, () => <DuplicatesTab />],
  ['empty', 'Empty', ScanLine, () => <EmptyTab />],
  ['old', 'Old files', History, () => <OldFilesTab />],
  ['downloads', 'Downloads', Download, () => <DownloadsTab />],
  ['caches', 'Caches', Database, () => <CachesTab />],
  ['trash', 'Trash', Trash2, () => <StorageTrashTab />],
  ['bench', 'Benchmark', Gauge, () => <BenchmarkTab />],
  ['trends', 'Trends', FileWarning, () => <TrendsTab />],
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
      <Tabs defaultValue="devices">
        <TabsList>
          {TABS.map(([value, label, Icon]) => (
            <TabsTrigger key={value} value={value}>
              <Icon aria-hidden />
              {label}
            </TabsTrigger>
          ))}
        </TabsList>
        {TABS.map(([value, , , body]) => (
          <TabsContent key={value} value={value}>
            {body()}
          </TabsContent>
        ))}
      </Tabs>
    </div>
  );
}
