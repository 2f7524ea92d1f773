// The page modules, each loaded on its first visit. A page whose module is
// not built has no entry: the shell then shows the Dashboard's module, and
// nothing while that one is missing too.
import type { ComponentType } from 'react';
import type { PageId } from './pages';

export type PageModule = () => Promise<{ default: ComponentType }>;

export const PAGE_MODULES: Partial<Record<PageId, PageModule>> = {
  dashboard: () => import('../pages/dashboard'),
  performance: () => import('../pages/performance'),
  services: () => import('../pages/services'),
  tasks: () => import('../pages/tasks'),
  storage: () => import('../pages/storage'),
  files: () => import('../pages/files'),
  cleanup: () => import('../pages/cleanup'),
  logs: () => import('../pages/logs'),
  software: () => import('../pages/software'),
  updates: () => import('../pages/updates'),
  network: () => import('../pages/network'),
  users: () => import('../pages/users'),
  security: () => import('../pages/security'),
  backup: () => import('../pages/backup'),
  devtools: () => import('../pages/devtools'),
  virtualization: () => import('../pages/virtualization'),
  alerts: () => import('../pages/alerts'),
  automation: () => import('../pages/automation'),
  reports: () => import('../pages/reports'),
  app: () => import('../pages/app'),
  settings: () => import('../pages/settings'),
  hardware: () => import('../pages/hardware'),
  drivers: () => import('../pages/drivers'),
  power: () => import('../pages/power'),
  peripherals: () => import('../pages/peripherals'),
  registry: () => import('../pages/registry'),
  about: () => import('../pages/about'),
};

// Test builds only (a mode `make run` never uses): a page with every shared
// component and one that throws. The product build drops this branch whole.
if (import.meta.env.MODE === 'shelltest') {
  PAGE_MODULES.dashboard = () => import('../test-pages/SharedComponentsPage');
  PAGE_MODULES.files = () => import('../test-pages/ThrowingPage');
}
