import { ChartPie, Clock, FileArchive, FileDiff, Folder, House, LifeBuoy, Search, Trash2 } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { BrowserTab } from './browser';
import { FilesTrashTab, RecentTab, RecoveryTab } from './more';
import { ArchivesTab, CompareTab, SearchTab } from './tools';
import { TypesTab } from './types';

const TABS: PageTab[] = [
  { value: 'browse', label: 'Browser', icon: House, body: () => <BrowserTab /> },
  { value: 'search', label: 'Search', icon: Search, body: () => <SearchTab /> },
  { value: 'compare', label: 'Compare', icon: FileDiff, body: () => <CompareTab /> },
  { value: 'archives', label: 'Archives', icon: FileArchive, body: () => <ArchivesTab /> },
  { value: 'types', label: 'File types', icon: ChartPie, body: () => <TypesTab /> },
  { value: 'recent', label: 'Recent & activity', icon: Clock, body: () => <RecentTab /> },
  { value: 'trash', label: 'Trash', icon: Trash2, body: () => <FilesTrashTab /> },
  { value: 'recovery', label: 'Recovery', icon: LifeBuoy, body: () => <RecoveryTab /> },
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
      <PageTabs tabs={TABS} />
    </div>
  );
}
