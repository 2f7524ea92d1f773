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
