import { ChartPie, Clock, FileArchive, FileDiff, Folder, House, LifeBuoy, Search, Trash2, type LucideIcon } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { PageHeader } from '@/shared/page-header';
import { BrowserTab } from './browser';
import { FilesTrashTab, RecentTab, RecoveryTab } from './more';
import { ArchivesTab, CompareTab, SearchTab } from './tools';
import { TypesTab } from './types';

const TABS: [string, string, LucideIcon, () => React.ReactNode][] = [
  ['browse', 'Browser', House, () => <BrowserTab />],
  ['search', 'Search', Search, () => <SearchTab />],
  ['compare', 'Compare', FileDiff, () => <CompareTab />],
  ['archives', 'Archives', FileArchive, () => <ArchivesTab />],
  ['types', 'File types', ChartPie, () => <TypesTab />],
  ['recent', 'Recent & activity', Clock, () => <RecentTab />],
  ['trash', 'Trash', Trash2, () => <FilesTrashTab />],
  ['recovery', 'Recovery', LifeBuoy, () => <RecoveryTab />],
];

export default function FilesPage() {
  return (
    <div>
      <PageHeader
        icon={Folder}
        title="Files & Folders"
        description="Browse, search, compare and manage files safely"
        queries={['files.list']}
      />
      <Tabs defaultValue="browse">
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
