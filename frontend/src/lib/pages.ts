// The page table: every page of the window with its label, group, sidebar
// icon and whether the Windows build offers it. The sidebar, the header and
// the palette follow its order; the page modules are loaded from
// `page-modules.ts`, which may lack pages whose module is not built.
import {
  Activity,
  Archive,
  Bell,
  Blocks,
  Boxes,
  ChartColumn,
  CircleHelp,
  CodeXml,
  Cpu,
  FolderTree,
  Gauge,
  HardDrive,
  LayoutDashboard,
  ListChecks,
  Monitor,
  Network,
  Package,
  Power,
  RefreshCw,
  ScrollText,
  Settings,
  Shield,
  SlidersHorizontal,
  Sparkles,
  Timer,
  Users,
  Wrench,
  type LucideIcon,
} from 'lucide-react';

export const PAGE_IDS = [
  'dashboard',
  'alerts',
  'reports',
  'hardware',
  'storage',
  'performance',
  'services',
  'power',
  'drivers',
  'peripherals',
  'software',
  'updates',
  'devtools',
  'virtualization',
  'security',
  'backup',
  'network',
  'users',
  'cleanup',
  'files',
  'logs',
  'automation',
  'settings',
  'app',
  'tasks',
  'registry',
  'about',
] as const;

export type PageId = (typeof PAGE_IDS)[number];

export function isPageId(value: unknown): value is PageId {
  return typeof value === 'string' && (PAGE_IDS as readonly string[]).includes(value);
}

export type PageGroup = 'Overview' | 'System' | 'Software' | 'Protection' | 'Maintenance' | 'Configuration';

export interface PageEntry {
  id: PageId;
  label: string;
  group: PageGroup;
  icon: LucideIcon;
  /** Offered by the Windows build too. */
  windows: boolean;
}

const row = (id: PageId, label: string, group: PageGroup, icon: LucideIcon, windows = false): PageEntry => ({
  id,
  label,
  group,
  icon,
  windows,
});

export const PAGE_TABLE: readonly PageEntry[] = [
  row('dashboard', 'Dashboard', 'Overview', LayoutDashboard, true),
  row('alerts', 'Alerts', 'Overview', Bell, true),
  row('reports', 'Reports', 'Overview', ChartColumn),
  row('hardware', 'Hardware', 'System', Cpu, true),
  row('storage', 'Storage', 'System', HardDrive, true),
  row('performance', 'Performance', 'System', Gauge, true),
  row('services', 'Startup & Services', 'System', Activity),
  row('power', 'Power & Battery', 'System', Power),
  row('drivers', 'Drivers & Firmware', 'System', Wrench),
  row('peripherals', 'Devices & Peripherals', 'System', Monitor),
  row('software', 'Software', 'Software', Package),
  row('updates', 'Updates', 'Software', RefreshCw),
  row('devtools', 'Developer Toolkit', 'Software', CodeXml),
  row('virtualization', 'Containers & VMs', 'Software', Boxes),
  row('security', 'Security & Privacy', 'Protection', Shield),
  row('backup', 'Backup & Recovery', 'Protection', Archive),
  row('network', 'Network', 'Protection', Network),
  row('users', 'Users & Groups', 'Protection', Users),
  row('cleanup', 'Cleanup', 'Maintenance', Sparkles),
  row('files', 'Files', 'Maintenance', FolderTree),
  row('logs', 'Logs & Diagnostics', 'Maintenance', ScrollText),
  row('automation', 'Automation', 'Maintenance', Timer),
  row('settings', 'System Settings', 'Configuration', SlidersHorizontal),
  row('app', 'App Settings', 'Configuration', Settings, true),
  row('tasks', 'Tasks & History', 'Configuration', ListChecks, true),
  row('registry', 'Feature Registry', 'Configuration', Blocks),
  row('about', 'About & Help', 'Configuration', CircleHelp, true),
];

/** Whether a browser identification text names Windows (any case). */
export function namesWindows(userAgent: string | undefined | null): boolean {
  return typeof userAgent === 'string' && /windows/i.test(userAgent);
}

/** The page table as one system offers it: on Windows only its pages. */
export function navigationTable(windows: boolean): readonly PageEntry[] {
  return windows ? PAGE_TABLE.filter((p) => p.windows) : PAGE_TABLE;
}

/** Taken once when the code loads, as the navigation table is. */
export const isWindows: boolean = namesWindows(typeof navigator === 'undefined' ? undefined : navigator.userAgent);

export const NAV_TABLE: readonly PageEntry[] = navigationTable(isWindows);

export interface NavGroup {
  name: PageGroup;
  pages: PageEntry[];
}

/** Consecutive pages of one group, in table order; empty groups do not appear. */
export function groupsOf(table: readonly PageEntry[]): NavGroup[] {
  const out: NavGroup[] = [];
  for (const p of table) {
    const last = out[out.length - 1];
    if (last && last.name === p.group) last.pages.push(p);
    else out.push({ name: p.group, pages: [p] });
  }
  return out;
}

export function navEntry(page: PageId, table: readonly PageEntry[] = NAV_TABLE): PageEntry | undefined {
  return table.find((p) => p.id === page);
}
