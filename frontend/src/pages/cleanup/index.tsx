import { Ban, CalendarClock, FolderX, History, Lightbulb, ListChecks, Sparkles, type LucideIcon } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { PageHeader } from '@/shared/page-header';
import { ExclusionsTab, HistoryTab, LeftoversTab, RecommendationsTab, ScheduleTab } from './others';
import { ScanTab } from './scan';

const TABS: [string, string, LucideIcon, () => React.ReactNode][] = [
  ['scan', 'Scan & clean', ListChecks, () => <ScanTab />],
  ['recs', 'Recommendations', Lightbulb, () => <RecommendationsTab />],
  ['leftovers', 'Shortcuts & leftovers', FolderX, () => <LeftoversTab />],
  ['excl', 'Exclusions', Ban, () => <ExclusionsTab />],
  ['sched', 'Schedule', CalendarClock, () => <ScheduleTab />],
  ['hist', 'History', History, () => <HistoryTab />],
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
      <Tabs defaultValue="scan">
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
