import * as React from 'react';
import { ChevronDown, ChevronsLeft } from 'lucide-react';
import { translate } from '@/lib/i18n';
import { groupsOf, NAV_TABLE, type NavGroup, type PageEntry, type PageGroup, type PageId } from '@/lib/pages';
import { useModuleQuery } from '@/lib/query';
import { readLocal, writeLocal } from '@/lib/storage';
import { useUiStore } from '@/lib/store';
import { finiteOrNull, memberOf, textOf } from '@/lib/text';
import { cn } from '@/lib/utils';
import { BrandBlock } from './brand';
import { LazyMobileNav } from './lazy';

/** The folded group names kept in local storage; anything unreadable is none. */
export function readFolded(): PageGroup[] {
  const raw = readLocal('zorq.navClosed');
  if (raw === null) return [];
  try {
    const v: unknown = JSON.parse(raw);
    return Array.isArray(v) ? v.filter((x): x is PageGroup => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

function writeFolded(names: readonly string[]): void {
  writeLocal('zorq.navClosed', JSON.stringify(names));
}

export function groupListId(name: string): string {
  return `nav-${name.toLowerCase().replace(/\W+/g, '-')}`;
}

/** The unread count of an "alerts.list" reply's data; 0 for anything else. */
export function unreadOf(data: unknown): number {
  const n = finiteOrNull(memberOf(data, 'unread'));
  return n !== null && n > 0 ? Math.floor(n) : 0;
}

const GROUPS = groupsOf(NAV_TABLE);

function groupOf(page: PageId, groups: NavGroup[]): PageGroup | undefined {
  return groups.find((g) => g.pages.some((p) => p.id === page))?.name;
}

interface NavListProps {
  collapsed: boolean;
  onChosen?: () => void;
}

export function NavList({ collapsed, onChosen }: NavListProps) {
  const page = useUiStore((s) => s.page);
  const navigate = useUiStore((s) => s.navigate);
  const alerts = useModuleQuery('alerts.list', null, { live: true, refresh: 60 });
  const unread = alerts.isError ? 0 : unreadOf(alerts.data);
  const badges: Partial<Record<PageId, number>> = { alerts: unread };

  const [folded, setFolded] = React.useState<PageGroup[]>(readFolded);
  const fold = (next: PageGroup[]) => {
    setFolded(next);
    writeFolded(next);
  };

  // The group of the current page opens when the list first shows and
  // whenever the page changes.
  const [openedFor, setOpenedFor] = React.useState<PageId | null>(null);
  if (openedFor !== page) {
    setOpenedFor(page);
    const current = groupOf(page, GROUPS);
    if (current && folded.includes(current)) {
      const next = folded.filter((g) => g !== current);
      setFolded(next);
      writeFolded(next);
    }
  }

  const allFolded = GROUPS.every((g) => folded.includes(g.name));

  return (
    <nav aria-label="Modules" className="flex min-h-0 flex-1 flex-col">
      {!collapsed && (
        <div className="flex justify-end px-3 pb-1">
          <button
            type="button"
            className="rounded-md px-2 py-1 text-[11px] text-sidebar-foreground/75 hover:bg-white/10 hover:text-sidebar-foreground"
            onClick={() => fold(allFolded ? [] : GROUPS.map((g) => g.name))}
          >
            {allFolded ? 'Expand all' : 'Collapse all'}
          </button>
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {GROUPS.map((g, i) => {
          const isFolded = !collapsed && folded.includes(g.name);
          const listId = groupListId(g.name);
          const badgeSum = g.pages.reduce((n, p) => n + (badges[p.id] ?? 0), 0);
          const currentHere = g.pages.find((p) => p.id === page);
          return (
            <div key={g.name} className="mt-2">
              {collapsed ? (
                i > 0 && <hr className="mx-2 my-2 border-sidebar-border" />
              ) : (
                <button
                  type="button"
                  aria-expanded={!isFolded}
                  aria-controls={listId}
                  onClick={() => fold(isFolded ? folded.filter((n) => n !== g.name) : [...folded, g.name])}
                  className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-[10.5px] font-semibold uppercase tracking-[0.1em] text-sidebar-foreground/70 hover:text-sidebar-foreground"
                >
                  <span className="flex-1 text-left">{g.name}</span>
                  {isFolded && (
                    <span className="normal-case tracking-normal text-sidebar-foreground/60">{g.pages.length}</span>
                  )}
                  {isFolded && badgeSum > 0 && (
                    <span className="rounded-full bg-destructive px-1.5 text-[10px] text-white">{badgeSum}</span>
                  )}
                  <ChevronDown
                    aria-hidden
                    className={cn('size-3.5 transition-transform duration-200', isFolded && '-rotate-90')}
                  />
                </button>
              )}
              <div
                className={cn(
                  'grid transition-[grid-template-rows] duration-200 ease-standard',
                  isFolded ? 'grid-rows-[0fr]' : 'grid-rows-[1fr]',
                )}
              >
                <ul id={listId} className="min-h-0 overflow-hidden" inert={isFolded || undefined}>
                  {g.pages.map((p) => (
                    <NavItem
                      key={p.id}
                      entry={p}
                      current={p.id === page}
                      collapsed={collapsed}
                      badge={badges[p.id] ?? 0}
                      onChoose={() => {
                        navigate(p.id);
                        onChosen?.();
                      }}
                    />
                  ))}
                </ul>
              </div>
              {isFolded && currentHere && (
                <ul>
                  <NavItem entry={currentHere} current collapsed={collapsed} badge={badges[currentHere.id] ?? 0} onChoose={() => {}} />
                </ul>
              )}
            </div>
          );
        })}
      </div>
    </nav>
  );
}

interface NavItemProps {
  entry: PageEntry;
  current: boolean;
  collapsed: boolean;
  badge: number;
  onChoose: () => void;
}

function NavItem({ entry, current, collapsed, badge, onChoose }: NavItemProps) {
  const Icon = entry.icon;
  const label = translate(`nav.${entry.id}`, entry.label);
  const ref = React.useRef<HTMLButtonElement>(null);
  // The current entry stays in sight when the list is taller than the column.
  React.useEffect(() => {
    if (current) ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [current]);
  return (
    <li>
      <button
        ref={ref}
        type="button"
        title={entry.label}
        aria-label={collapsed ? label : undefined}
        aria-current={current ? 'page' : undefined}
        onClick={onChoose}
        className={cn(
          'mt-0.5 flex h-10 w-full items-center gap-3 rounded-xl px-2.5 text-[13px] text-sidebar-foreground/85 transition-colors duration-150 hover:bg-white/10 hover:text-sidebar-foreground',
          collapsed && 'justify-center px-0',
          current && 'bg-white/15 font-semibold text-sidebar-foreground',
        )}
      >
        <Icon aria-hidden className="size-[18px] shrink-0" />
        {!collapsed && <span className="min-w-0 flex-1 truncate text-left">{label}</span>}
        {!collapsed && badge > 0 && (
          <span className="rounded-full bg-destructive px-1.5 py-0.5 text-[10.5px] font-semibold leading-none text-white">
            {badge}
          </span>
        )}
      </button>
    </li>
  );
}

/** The host name and system of this computer, while the overview answers. */
export function HostCard() {
  const q = useModuleQuery('system.overview');
  const data = q.isError ? undefined : q.data;
  if (data === null || data === undefined || typeof data !== 'object') return null;
  return (
    <div className="mx-3 mb-3 flex items-start gap-2.5 rounded-xl bg-white/8 px-3 py-2.5 text-sidebar-foreground">
      <span aria-hidden className="relative mt-1.5 flex size-2 shrink-0">
        <span className="relative inline-flex size-2 rounded-full bg-emerald-400" />
      </span>
      <span className="min-w-0">
        <span className="block truncate text-[12.5px] font-semibold">{textOf(memberOf(data, 'hostname'))}</span>
        <span className="block truncate text-[11px] text-sidebar-foreground/70">{textOf(memberOf(data, 'os'))}</span>
      </span>
    </div>
  );
}

export function Sidebar() {
  const collapsed = useUiStore((s) => s.sidebarCollapsed);
  const toggle = useUiStore((s) => s.toggleSidebar);

  return (
    <>
      <aside
        className={cn(
          'hidden h-screen shrink-0 flex-col bg-sidebar py-4 transition-[width] duration-200 lg:flex',
          collapsed ? 'w-[76px]' : 'w-[264px]',
        )}
      >
        <div className="px-3 pb-3">
          <BrandBlock expanded={!collapsed} />
        </div>
        <NavList collapsed={collapsed} />
        {!collapsed && <HostCard />}
        <div className="px-3">
          <button
            type="button"
            onClick={toggle}
            aria-label={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
            className={cn(
              'flex h-10 w-full items-center gap-2 rounded-xl px-2.5 text-[12.5px] text-sidebar-foreground/75 hover:bg-white/10 hover:text-sidebar-foreground',
              collapsed && 'justify-center px-0',
            )}
          >
            <ChevronsLeft aria-hidden className={cn('size-4 transition-transform', collapsed && 'rotate-180')} />
            {!collapsed && <span>Collapse</span>}
          </button>
        </div>
      </aside>
      <LazyMobileNav />
    </>
  );
}
