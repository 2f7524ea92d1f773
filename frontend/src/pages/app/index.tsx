import { Blocks, Bug, Download, KeyRound, Network, Palette, Puzzle, Settings } from 'lucide-react';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { PageHeader } from '@/shared/page-header';
import { ApiTab } from './api-tab';
import { ConfigTab } from './config-tab';
import { DiagnosticsTab } from './diagnostics-tab';
import { GeneralTab } from './general';
import { CapabilitiesTab, PermissionsTab } from './info-tabs';
import { PluginsTab } from './plugins-tab';

const TABS = [
  ['gen', 'General', Palette, GeneralTab],
  ['caps', 'Feature availability', Blocks, CapabilitiesTab],
  ['perm', 'Permissions', KeyRound, PermissionsTab],
  ['cfg', 'Backup & restore settings', Download, ConfigTab],
  ['diag', 'Diagnostics', Bug, DiagnosticsTab],
  ['plugins', 'Plugins & CLI', Puzzle, PluginsTab],
  ['api', 'Local API', Network, ApiTab],
] as const;

export default function AppSettingsPage() {
  return (
    <div>
      <PageHeader
        icon={Settings}
        title="Application Settings"
        description="Preferences, capabilities, permissions, configuration backup, diagnostics and plugins"
      />
      <Tabs defaultValue="gen">
        <TabsList>
          {TABS.map(([value, label, Icon]) => (
            <TabsTrigger key={value} value={value}>
              <Icon aria-hidden />
              {label}
            </TabsTrigger>
          ))}
        </TabsList>
        {TABS.map(([value, , , Content]) => (
          <TabsContent key={value} value={value}>
            <Content />
          </TabsContent>
        ))}
      </Tabs>
    </div>
  );
}
