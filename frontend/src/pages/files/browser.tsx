import * as React from 'react';
import { Archive, ArrowUp, Copy, Folder, FolderPlus, Link, Plus, Scissors, Trash2, X } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useQueries } from '@tanstack/react-query';
import { fetchQuery, LIVE_STALE_MS, queryKeyOf, refreshIntervalMs, replyData, useModuleQuery } from '@/lib/query';
import type { FolderEntry, FolderListArgs, FolderSortKey, FolderWindow } from '@/lib/queries';
import { useUiStore } from '@/lib/store';
import { listOf, memberOf, textOf } from '@/lib/text';
import { cn } from '@/lib/utils';
import { parentOf } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { useSettledField } from '@/shared/settle';
import { DetailsDialog } from './details';
import { canExtract, closeTab, folderLabel, joinPath, openTab, replaceTab, shownTabs } from './model';
import { NAME_ORDER, useFilesState, type FolderSort } from './state';

const UNAVAILABLE = new Set(['unsupported', 'missing_dependency', 'permission_required']);

interface Clipboard {
  op: 'copy' | 'move';
  paths: string[];
}

const COLUMNS: Column<FolderEntry>[] = [
  {
    key: 'name',
    label: 'Name',
    render: (r) => (
      <span className="flex items-center gap-2">
        {r.dir && <Folder aria-hidden className="size-4 shrink-0 text-muted-foreground" />}
        <span className="break-all">{r.name}</span>
        {r.symlink && <Badge variant="secondary">link → {textOf(r.link_target)}</Badge>}
      </span>
    ),
  },
  { key: 'size', label: 'Size', align: 'right', render: (r) => (r.dir ? '' : formatBytes(r.size)) },
  { key: 'modified', label: 'Modified', render: (r) => formatDateTime(r.modified) },
  { key: 'perm', label: 'Permissions', className: 'font-mono text-xs', sort: false },
  { key: 'owner', label: 'Owner', sort: false },
];

function SelectionRow({ current, selected }: { current: string; selected: FolderEntry[] }) {
  const [find, setFind] = React.useState('');
  const [replace, setReplace] = React.useState('');
  const [format, setFormat] = React.useState('tar.zst');
  const [newName, setNewName] = React.useState('');
  const requestAction = useUiStore((s) => s.requestAction);
  const paths = selected.map((e) => e.path);
  const one = selected.length === 1 ? selected[0] : null;
  return (
    <div className="flex flex-col gap-2 rounded-2xl border border-border p-3 text-[13px]">
      <div className="flex flex-wrap items-center gap-2">
        <span>Bulk rename: </span>
        <Input aria-label="Find text" placeholder="find" className="w-32" value={find} onChange={(e) => setFind(e.target.value)} />
        <Input aria-label="Replace text" placeholder="replace" className="w-32" value={replace} onChange={(e) => setReplace(e.target.value)} />
        <ActionButton action={{ kind: 'bulk_rename', paths, find, replace }} invalidate={['files.list']} disabled={find === ''}>
          Rename {paths.length}
        </ActionButton>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <span>Archive:</span>
        <Select aria-label="Archive format" value={format} onChange={(e) => setFormat(e.target.value)}>
          {['tar.zst', 'tar.gz', 'tar.xz', 'zip'].map((f) => (
            <option key={f} value={f}>
              {f}
            </option>
          ))}
        </Select>
        <Button
          variant="outline"
          size="sm"
          data-help-action="archive_create"
          onClick={() =>
            // The archive is named by the time of the press.
            requestAction(
              { kind: 'archive_create', sources: paths, dest: joinPath(current, `archive-${Date.now()}.${format}`), format },
              { invalidate: ['files.list'] },
            )
          }
        >
          <Archive aria-hidden />
          Create
        </Button>
      </div>
      {one && (
        <div className="flex flex-wrap items-center gap-2">
          <span>Symlink:</span>
          <ActionButton icon={<Link aria-hidden />} action={{ kind: 'symlink', target: one.path, link: `${one.path}-link` }} invalidate={['files.list']}>
            Create link
          </ActionButton>
          <span>Rename:</span>
          <Input
            aria-label="New name (Enter)"
            placeholder={one.name}
            className="w-56"
            value={newName}
            onChange={(e) => setNewName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && newName !== '')
                requestAction({ kind: 'file_rename', path: one.path, new_name: newName }, { invalidate: ['files.list'] });
            }}
          />
        </div>
      )}
    </div>
  );
}

const entryKey = (r: FolderEntry, i: number) => r.path || String(i);

/** Rows asked of the back end at a time: a screen and a half of a tall window, a few KB. */
export const WINDOW = 300;

/** Stands for a row whose window has not come yet. */
const PENDING: FolderEntry = {
  name: '',
  path: '',
  dir: false,
  symlink: false,
  link_target: null,
  size: 0,
  modified: 0,
  accessed: 0,
  mode: '',
  perm: '',
  owner: '',
  group: 0,
  hidden: false,
  ext: null,
  writable_here: false,
};

const isPending = (r: FolderEntry) => r.path === '';
const NONE_SELECTED: readonly string[] = [];

/** A window's rows as folder entries: the path from the folder and the name. */
export function windowRows(folder: string, w: FolderWindow): FolderEntry[] {
  return w.entries.map((e) => ({
    ...PENDING,
    ...e,
    link_target: e.link_target ?? null,
    path: joinPath(folder, e.name),
    hidden: e.name.startsWith('.'),
  }));
}

/** The windows that hold rows first to last (last excluded), the first always among them. */
export function windowsFor(first: number, last: number, count: number): number[] {
  const out = [0];
  const end = Math.min(Math.max(last, first + 1), Math.max(count, 1));
  for (let w = Math.floor(first / WINDOW); w * WINDOW < end; w++) if (w > 0) out.push(w);
  return out;
}

/** The columns the back end sorts by. */
const SORT_KEYS: Record<string, FolderSortKey> = { name: 'name', size: 'size', modified: 'modified' };

function Listing({
  data,
  rows,
  current,
  sort,
  selected,
  onSort,
  onRange,
  onOpen,
  onDetails,
  onSelect,
}: {
  data: FolderWindow;
  rows: FolderEntry[];
  current: string;
  sort: FolderSort;
  selected: readonly string[];
  onSort: (sort: FolderSort) => void;
  onRange: (first: number, last: number) => void;
  onOpen: (path: string) => void;
  onDetails: (path: string) => void;
  onSelect: (rows: FolderEntry[]) => void;
}) {
  const prot = data.protected === true;
  // One function while the folder and its protection stay: unchanged rows then keep their drawing.
  const actions = React.useCallback(
    (r: FolderEntry) =>
      isPending(r) ? null : (
        <>
          {!prot && canExtract(r.name) && (
            <ActionButton action={{ kind: 'archive_extract', archive: r.path, dest: current }} invalidate={['files.list']}>
              Extract
            </ActionButton>
          )}
          <Button variant="ghost" size="sm" onClick={() => onDetails(r.path)}>
            Info
          </Button>
        </>
      ),
    [prot, current, onDetails],
  );
  const sortBy = React.useMemo(() => ({ key: sort.key, dir: sort.desc ? ('desc' as const) : ('asc' as const) }), [sort]);
  const onSortBy = React.useCallback(
    (s: { key: string; dir: 'asc' | 'desc' } | null) => onSort(s && SORT_KEYS[s.key] ? { key: SORT_KEYS[s.key], desc: s.dir === 'desc' } : NAME_ORDER),
    [onSort],
  );
  return (
    <DataTable<FolderEntry>
      dense
      selectable
      // Every row has its place from the start; the windows fill them in as they come.
      pageSize={Math.max(rows.length, WINDOW)}
      // The filter can only look at rows that are here: a folder of one window.
      search={data.count <= WINDOW}
      rows={rows}
      rowKey={entryKey}
      windowed
      columns={COLUMNS}
      sortBy={sortBy}
      onSortBy={onSortBy}
      onRange={onRange}
      initialSelected={selected}
      onSelect={(picked) => onSelect(picked.filter((r) => !isPending(r)))}
      onRowClick={(r) => !isPending(r) && (r.dir ? onOpen(r.path) : onDetails(r.path))}
      actions={actions}
    />
  );
}

/** The rows of the windows asked so far, each window where it belongs; the rest pending. */
function useFolderWindows(current: string, hidden: boolean, sort: FolderSort) {
  const prefsRefresh = useUiStore((st) => st.prefs?.refresh_secs);
  const intervalMs = refreshIntervalMs(15, prefsRefresh);
  const [range, setRange] = React.useState({ first: 0, last: WINDOW });
  const onRange = React.useCallback((first: number, last: number) => setRange((r) => (r.first === first && r.last === last ? r : { first, last })), []);
  const args = (w: number): FolderListArgs => ({ path: current, hidden, offset: w * WINDOW, limit: WINDOW, sort: sort.key, desc: sort.desc });
  // A new order of the same folder keeps the rows shown until it comes.
  const first = useModuleQuery('files.list', args(0), {
    live: true,
    refresh: 15,
    enabled: current !== '',
    keepWhile: (a) => memberOf(a, 'path') === current && memberOf(a, 'hidden') === hidden,
  });
  const head = first.isError ? undefined : (first.data as FolderWindow | undefined);
  const count = typeof head?.count === 'number' ? head.count : 0;
  const more = windowsFor(range.first, range.last, count).slice(1);
  const rest = useQueries({
    queries: more.map((w) => ({
      queryKey: queryKeyOf('files.list', args(w)),
      queryFn: () => fetchQuery('files.list', args(w)),
      refetchInterval: intervalMs > 0 ? intervalMs : false,
      staleTime: LIVE_STALE_MS,
      enabled: current !== '' && head !== undefined,
    })),
  });
  const restData = rest.map((r) => replyData(r.data) as FolderWindow | undefined);
  // The windows' replies keep their objects while their data stays: their times tell a change.
  const restStamp = rest.map((r) => r.dataUpdatedAt).join(',');
  const rows = React.useMemo(() => {
    if (!head) return [];
    const out = new Array<FolderEntry>(count).fill(PENDING);
    for (const w of [head, ...restData]) {
      if (!w || !Array.isArray(w.entries)) continue;
      windowRows(current, w).forEach((r, i) => {
        if (w.offset + i < count) out[w.offset + i] = r;
      });
    }
    return out;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [head, current, count, restStamp]);
  return { list: first, head, rows, onRange };
}

/** One folder tab's browser: mounted afresh whenever the active tab changes. */
function Browser({ folder, onFolder }: { folder: string; onFolder: (path: string) => void }) {
  const path = useSettledField(folder);
  const current = path.settled;
  const hidden = useFilesState((st) => st.hidden);
  const setHidden = useFilesState((st) => st.setHidden);
  const sort = useFilesState((st) => st.sort);
  const setSort = useFilesState((st) => st.setSort);
  const remembered = useFilesState((st) => st.selected[current]);
  const setSelected = useFilesState((st) => st.setSelected);
  const [details, setDetails] = React.useState<string | null>(null);
  const [clip, setClip] = React.useState<Clipboard | null>(null);
  const [newFolder, setNewFolder] = React.useState('');
  // The tab follows the folder shown, and the folder a place chosen for the tab.
  React.useEffect(() => onFolder(current), [current, onFolder]);
  React.useEffect(() => {
    if (folder !== path.settled) path.set(folder);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folder]);
  const { list, head: listing, rows, onRange } = useFolderWindows(current, hidden, sort);
  const status = textOf(memberOf(list.availability, 'status'));
  const prot = memberOf(listing, 'protected') === true;
  const parent = listing ? (typeof listing.parent === 'string' ? listing.parent : null) : parentOf(undefined, current);
  // Only rows of the folder shown now count as selected; a row not yet fetched keeps its selection.
  // The rows are looked up only for a selection: a big folder holds thousands.
  const selectedPaths = remembered ?? NONE_SELECTED;
  const selected: FolderEntry[] = React.useMemo(() => {
    if (selectedPaths.length === 0) return [];
    const byPath = new Map(rows.filter((r) => !isPending(r)).map((r) => [r.path, r]));
    return selectedPaths.map((p) => byPath.get(p)).filter((r): r is FolderEntry => r !== undefined);
  }, [rows, selectedPaths]);
  const paths = selected.map((e) => e.path);
  const hasFolder = selected.some((e) => e.dir);
  const open = (p: string) => path.set(p);

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="outline" size="icon" aria-label="Parent folder" title="Parent folder" disabled={!parent} onClick={() => parent && open(parent)}>
          <ArrowUp aria-hidden />
        </Button>
        <Input aria-label="Current path" className="min-w-[16rem] flex-1 font-mono text-xs" {...path.bind} />
        <label className="flex items-center gap-2 text-[13px]">
          <Checkbox checked={hidden} onCheckedChange={(on) => setHidden(on === true)} />
          Hidden files
        </label>
        {listing && <span className="text-xs text-muted-foreground">{formatBytes(listing.free)} free</span>}
      </div>
      {prot && (
        <StatusPanel status="permission_required">
          Read-only: this is a protected system location. File operations are only allowed inside your home folder and on
          removable/network drives.
        </StatusPanel>
      )}
      {listing && (
        <div className="flex flex-wrap items-center gap-2">
          {!prot && (
            <>
              <Input aria-label="New folder name" placeholder="New folder name" className="w-48" value={newFolder} onChange={(e) => setNewFolder(e.target.value)} />
              <ActionButton
                icon={<FolderPlus aria-hidden />}
                action={{ kind: 'mkdir', path: joinPath(current, newFolder) }}
                invalidate={['files.list']}
                disabled={newFolder === ''}
              >
                Create folder
              </ActionButton>
            </>
          )}
          <Button variant="outline" size="sm" disabled={paths.length === 0} onClick={() => setClip({ op: 'copy', paths })}>
            <Copy aria-hidden />
            Copy
          </Button>
          <Button variant="outline" size="sm" disabled={paths.length === 0 || prot} onClick={() => setClip({ op: 'move', paths })}>
            <Scissors aria-hidden />
            Cut
          </Button>
          {clip && !prot && (
            <ActionButton
              variant="default"
              action={{ kind: clip.op === 'copy' ? 'file_copy' : 'file_move', sources: clip.paths, dest: current, overwrite: false }}
              invalidate={['files.list']}
              onDone={() => setClip(null)}
            >
              Paste {clip.paths.length} ({clip.op})
            </ActionButton>
          )}
          <ActionButton icon={<Trash2 aria-hidden />} action={{ kind: 'file_trash', paths }} invalidate={['files.list']} disabled={paths.length === 0 || prot}>
            Trash
          </ActionButton>
          <ActionButton variant="destructive" action={{ kind: 'file_delete', paths }} invalidate={['files.list']} disabled={paths.length === 0 || prot}>
            Delete permanently
          </ActionButton>
          <ActionButton action={{ kind: 'file_shred', paths }} invalidate={['files.list']} disabled={paths.length === 0 || prot || hasFolder}>
            Secure delete
          </ActionButton>
        </div>
      )}
      {selected.length > 0 && !prot && <SelectionRow current={current} selected={selected} />}
      <QueryView
        q={list}
        // A listing that is refused holds nothing to draw, whatever it carries.
        empty={(d) => UNAVAILABLE.has(status) && listOf(d.entries).length === 0}
      >
        {(d) =>
          d && (
            <Listing
              key={`${current}\u0000${hidden}`}
              data={d as unknown as FolderWindow}
              rows={rows}
              current={current}
              sort={sort}
              selected={selectedPaths}
              onSort={setSort}
              onRange={onRange}
              onOpen={open}
              onDetails={setDetails}
              onSelect={(picked) => setSelected(current, picked.map((r) => r.path))}
            />
          )
        }
      </QueryView>
      {details !== null && <DetailsDialog path={details} onClose={() => setDetails(null)} />}
    </div>
  );
}

export function BrowserTab() {
  const places = useModuleQuery('files.places');
  const tabs = useFilesState((st) => st.tabs);
  const setTabs = useFilesState((st) => st.setTabs);
  const placeList = listOf(places.isError ? undefined : places.data);
  const start = textOf(memberOf(placeList[0], 'path'));
  if (start === '') {
    return (
      <QueryView q={places} empty={(d) => d.length === 0 || d[0].path === ''}>
        {() => null}
      </QueryView>
    );
  }
  const shown = shownTabs(tabs, start);
  const active = Math.min(tabs.active, shown.length - 1);
  const folder = shown[active];
  const onFolder = (p: string) => {
    const now = useFilesState.getState().tabs;
    const at = shownTabs(now, start);
    if (p !== '' && at[active] !== p) setTabs(replaceTab({ paths: at, active }, start, p));
  };
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <div role="tablist" aria-label="Open folders" className="flex flex-wrap items-center gap-1">
          {shown.map((p, i) => (
            <div
              key={`${i}-${p}`}
              role="tab"
              tabIndex={i === active ? 0 : -1}
              aria-selected={i === active}
              title={p}
              onClick={() => setTabs({ paths: shown, active: i })}
              onKeyDown={(e) => {
                if (e.key === 'Enter' || e.key === ' ') setTabs({ paths: shown, active: i });
                if (e.key === 'Delete' && shown.length > 1) setTabs(closeTab(tabs, start, i));
              }}
              className={cn(
                'inline-flex h-9 cursor-pointer items-center gap-1.5 rounded-full border px-3 text-[13px]',
                i === active ? 'border-primary bg-primary text-primary-foreground' : 'border-border bg-card',
              )}
            >
              <Folder aria-hidden className="size-3.5" />
              {folderLabel(p)}
              {shown.length > 1 && (
                // Inside the tab (a tab list holds only tabs); the Delete key closes the focused tab.
                <span
                  aria-hidden
                  title="Close tab"
                  data-close-tab=""
                  className="ml-1 rounded-full p-0.5 hover:bg-foreground/15"
                  onClick={(e) => {
                    e.stopPropagation();
                    setTabs(closeTab(tabs, start, i));
                  }}
                >
                  <X className="size-3.5" />
                </span>
              )}
            </div>
          ))}
        </div>
        <Button variant="outline" size="sm" onClick={() => setTabs(openTab(tabs, start))}>
          <Plus aria-hidden />
          New tab
        </Button>
        <Select aria-label="Places" value="" onChange={(e) => e.target.value && setTabs(replaceTab({ ...tabs, active }, start, e.target.value))}>
          <option value="">Places…</option>
          {placeList.map((pl, i) => (
            <option key={`${textOf(memberOf(pl, 'path'))}-${i}`} value={textOf(memberOf(pl, 'path'))}>
              {`${textOf(memberOf(pl, 'name'))} (${textOf(memberOf(pl, 'kind'))})`}
            </option>
          ))}
        </Select>
      </div>
      <Browser key={active} folder={folder} onFolder={onFolder} />
    </div>
  );
}
