import { Bomb, FileText, History, OctagonAlert, Power, ScrollText, Stethoscope } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { PageHeader } from '@/shared/page-header';
import { LogViewer } from '@/shared/log-viewer';
import { AppLogsTab } from './app-logs';
import { BootLogsTab } from './boot-logs';
import { CrashesTab } from './crashes';
import { DiagnosticsTab } from './diagnostics';
import { ProblemsTab } from './problems';
import { RepairHistoryTab } from './repairs';

export default function LogsPage() {
  return (
    <div>
      <PageHeader
        icon={ScrollText}
        title="Logs, Diagnostics & Troubleshooting"
        description="journald logs, crash and error detection, diagnostics and repairs"
        queries={['logs.query', 'logs.issues']}
      />
      <Tabs defaultValue="view">
        <TabsList>
          <TabsTrigger value="view">
            <FileText aria-hidden />
            Log viewer
          </TabsTrigger>
          <TabsTrigger value="boot">
            <Power aria-hidden />
            Boot logs
          </TabsTrigger>
          <TabsTrigger value="issues">
            <OctagonAlert aria-hidden />
            Detected problems
          </TabsTrigger>
          <TabsTrigger value="crash">
            <Bomb aria-hidden />
            Crashes
          </TabsTrigger>
          <TabsTrigger value="app">
            <FileText aria-hidden />
            Application logs
          </TabsTrigger>
          <TabsTrigger value="diag">
            <Stethoscope aria-hidden />
            Diagnostics
          </TabsTrigger>
          <TabsTrigger value="repairs">
            <History aria-hidden />
            Repair history
          </TabsTrigger>
        </TabsList>
        <TabsContent value="view">
          <LogViewer />
        </TabsContent>
        <TabsContent value="boot">
          <BootLogsTab />
        </TabsContent>
        <TabsContent value="issues">
          <ProblemsTab />
        </TabsContent>
        <TabsContent value="crash">
          <CrashesTab />
        </TabsContent>
        <TabsContent value="app">
          <AppLogsTab />
        </TabsContent>
        <TabsContent value="diag">
          <DiagnosticsTab />
        </TabsContent>
        <TabsContent value="repairs">
          <RepairHistoryTab />
        </TabsContent>
      </Tabs>
    </div>
  );
}
