import { Ban, CalendarClock, FolderX, History, Lightbulb, ListChecks, Sparkles } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { ExclusionsTab, HistoryTab, LeftoversTab, RecommendationsTab, ScheduleTab } from './others';
import { ScanTab } from './scan';

const TABS: PageTab[] = [
  { value: 'scan', label: 'Scan & clean', icon: ListChecks, body: () => <ScanTab /> },
  { value: 'recs', label: 'Recommendations', icon: Lightbulb, body: () => <RecommendationsTab /> },
  { value: 'leftovers', label: 'Shortcuts & leftovers', icon: FolderX, body: () => <LeftoversTab /> },
  { value: 'excl', label: 'Exclusions', icon: Ban, body: () => <ExclusionsTab /> },
  { value: 'sched', label: 'Schedule', icon: CalendarClock, body: () => <ScheduleTab /> },
  { value: 'hist', label: 'History', icon: History, body: () => <HistoryTab /> },
];

export default function CleanupPage() {
  return (
    <div>
      <PageHeader
        icon={Sparkles}
        title="Cleanup & Maintenance"
        description="Conservative, previewed cleanup with measured results"
        queries={['cleanup.scan']}
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
