import { Boxes, Code, Database, FileText, GitBranch, HardDrive, HeartPulse, Terminal, Wrench } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { useUiStore } from '@/lib/store';
import { PageHeader } from '@/shared/page-header';
import { requestReport } from '@/shared/report-request';
import { EnvTab } from './env-tab';
import { GitTab } from './git-tab';
import { HealthTab } from './health-tab';
import { SdksTab } from './sdks-tab';
import { ServicesTab } from './services-tab';
import { StorageTab } from './storage-tab';
import { ToolchainsTab } from './toolchains-tab';

export default function DevToolsPage() {
  const navigate = useUiStore((s) => s.navigate);
  return (
    <div className="flex flex-col">
      <PageHeader
        icon={Code}
        title="Developer & Engineering Toolkit"
        description="Runtimes, toolchains, services, ports, caches and environment health"
        queries={['devtools.inventory']}
        actions={
          <>
            <Button
              variant="outline"
              size="sm"
              onClick={() => {
                requestReport('devenv');
                navigate('reports');
              }}
            >
              <FileText aria-hidden />
              Environment report
            </Button>
            <Button variant="outline" size="sm" onClick={() => navigate('virtualization')}>
              Docker &amp; containers →
            </Button>
          </>
        }
      />
      <Tabs defaultValue="inv">
        <TabsList>
          <TabsTrigger value="inv">
            <Wrench aria-hidden />
            Toolchains
          </TabsTrigger>
          <TabsTrigger value="sdks">
            <Boxes aria-hidden />
            SDKs
          </TabsTrigger>
          <TabsTrigger value="env">
            <Terminal aria-hidden />
            Environment &amp; PATH
          </TabsTrigger>
          <TabsTrigger value="git">
            <GitBranch aria-hidden />
            Git &amp; SSH
          </TabsTrigger>
          <TabsTrigger value="svc">
            <Database aria-hidden />
            Services &amp; ports
          </TabsTrigger>
          <TabsTrigger value="storage">
            <HardDrive aria-hidden />
            Caches &amp; projects
          </TabsTrigger>
          <TabsTrigger value="health">
            <HeartPulse aria-hidden />
            Health
          </TabsTrigger>
        </TabsList>
        <TabsContent value="inv">
          <ToolchainsTab />
        </TabsContent>
        <TabsContent value="sdks">
          <SdksTab />
        </TabsContent>
        <TabsContent value="env">
          <EnvTab />
        </TabsContent>
        <TabsContent value="git">
          <GitTab />
        </TabsContent>
        <TabsContent value="svc">
          <ServicesTab />
        </TabsContent>
        <TabsContent value="storage">
          <StorageTab />
        </TabsContent>
        <TabsContent value="health">
          <HealthTab />
        </TabsContent>
      </Tabs>
    </div>
  );
}
