import { Blocks, Bug, Download, KeyRound, Network, Palette, Puzzle, Settings } from 'lucide-react';
import { PageTabs, type PageTab } from '@/shared/page-tabs';
import { PageHeader } from '@/shared/page-header';
import { ApiTab } from './api-tab';
import { ConfigTab } from './config-tab';
import { DiagnosticsTab } from './diagnostics-tab';
import { GeneralTab } from './general';
import { CapabilitiesTab, PermissionsTab } from './info-tabs';
import { PluginsTab } from './plugins-tab';

const TABS: PageTab[] = [
  { value: 'gen', label: 'General', icon: Palette, body: GeneralTab },
  { value: 'caps', label: 'Feature availability', icon: Blocks, body: CapabilitiesTab },
  { value: 'perm', label: 'Permissions', icon: KeyRound, body: PermissionsTab },
  { value: 'cfg', label: 'Backup & restore settings', icon: Download, body: ConfigTab },
  { value: 'diag', label: 'Diagnostics', icon: Bug, body: DiagnosticsTab },
  { value: 'plugins', label: 'Plugins & CLI', icon: Puzzle, body: PluginsTab },
  { value: 'api', label: 'Local API', icon: Network, body: ApiTab },
] as const;

export default function AppSettingsPage() {
  return (
    <div>
      <PageHeader
        icon={Settings}
        title="Application Settings"
        description="Preferences, capabilities, permissions, configuration backup, diagnostics and plugins"
      />
      <PageTabs tabs={TABS} />
    </div>
  );
}
