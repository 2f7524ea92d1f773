import { Activity, ChartColumn, Cpu, Gauge, GitCompareArrows, Lightbulb, Timer, Zap } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { ProcessTable } from '@/shared/process-table';
import { LiveTab } from './live';
import { AnalysisTab, BenchTab, CompareTab, HistoryTab, PowerTab, TopTab } from './tabs';

const TABS: PageTab[] = [
  { value: 'live', label: 'Live', icon: Activity, body: () => <LiveTab /> },
  { value: 'procs', label: 'Processes', icon: Cpu, body: () => <ProcessTable /> },
  { value: 'top', label: 'Top consumers', icon: Zap, body: () => <TopTab /> },
  { value: 'hist', label: 'History', icon: ChartColumn, body: () => <HistoryTab /> },
  { value: 'analysis', label: 'Analysis', icon: Lightbulb, body: () => <AnalysisTab /> },
  { value: 'compare', label: 'Before/after', icon: GitCompareArrows, body: () => <CompareTab /> },
  { value: 'bench', label: 'Benchmarks', icon: Timer, body: () => <BenchTab /> },
  { value: 'power', label: 'Power profile', icon: Zap, body: () => <PowerTab /> },
];

export default function PerformancePage() {
  return (
    <div>
      <PageHeader
        icon={Gauge}
        title="Performance"
        description="Live monitoring, history, bottlenecks and controlled optimisation"
        queries={['processes.top', 'performance.bottlenecks']}
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
