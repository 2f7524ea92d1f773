import * as React from 'react';
import { Archive, Database, FolderInput, History, LifeBuoy, ListChecks } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { PageHeader } from '@/shared/page-header';
import { HistoryTab } from './history-tab';
import { JobEditor } from './job-editor';
import { JobsTab } from './jobs-tab';
import { RestoreTab } from './restore-tab';
import { StatusTab } from './status-tab';
import { SystemTab } from './system-tab';

export default function BackupPage() {
  // The job open in the editor: an empty object for a new one.
  const [editing, setEditing] = React.useState<Record<string, unknown> | null>(null);
  return (
    <div className="flex flex-col">
      <PageHeader
        icon={Archive}
        title="Backup, Restore & Recovery"
        description="File backups, configuration backups, system snapshots and recovery planning"
        queries={['backup.jobs', 'backup.status']}
      />
      <Tabs defaultValue="status">
        <TabsList>
          <TabsTrigger value="status">
            <ListChecks aria-hidden />
            Status
          </TabsTrigger>
          <TabsTrigger value="jobs">
            <Database aria-hidden />
            Backup jobs
          </TabsTrigger>
          <TabsTrigger value="restore">
            <FolderInput aria-hidden />
            Restore
          </TabsTrigger>
          <TabsTrigger value="system">
            <LifeBuoy aria-hidden />
            System &amp; recovery
          </TabsTrigger>
          <TabsTrigger value="history">
            <History aria-hidden />
            History
          </TabsTrigger>
        </TabsList>
        <TabsContent value="status">
          <StatusTab />
        </TabsContent>
        <TabsContent value="jobs">
          <JobsTab onEdit={setEditing} />
        </TabsContent>
        <TabsContent value="restore">
          <RestoreTab />
        </TabsContent>
        <TabsContent value="system">
          <SystemTab />
        </TabsContent>
        <TabsContent value="history">
          <HistoryTab />
        </TabsContent>
      </Tabs>
      {editing && <JobEditor job={editing} onClose={() => setEditing(null)} />}
    </div>
  );
}
