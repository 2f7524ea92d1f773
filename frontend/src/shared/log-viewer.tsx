// The journal viewer with its filters, live follow and export; the Logs page
// and the boot logs use it, and other pages may show a unit's log with it.
import * as React from 'react';
import { Download, Pause, Play, Search } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { runQuery } from '@/lib/bridge';
import { saveFile } from '@/lib/download';
import { formatDateTime } from '@/lib/format';
import { replyData, useModuleQuery } from '@/lib/query';
import type { JournalEntry, JournalPage } from '@/lib/queries';
import { DataTable, type Column } from './data-table';
import {
  entrySource,
  exportText,
  initialForm,
  levelTone,
  mergeLive,
  pollArgs,
  queryArgs,
  POLL_MS,
  type LogForm,
} from './log-viewer-model';

export { levelTone } from './log-viewer-model';
export type { LogForm } from './log-viewer-model';

export function LevelBadge({ level }: { level: unknown }) {
  const tone = levelTone(level);
  if (!tone) return null;
  return <Badge variant={tone}>{String(level)}</Badge>;
}

const COLUMNS: Column<JournalEntry>[] = [
  {
    key: 'ts',
    label: 'Time',
    className: 'whitespace-nowrap text-xs',
    render: (e) => formatDateTime(e.ts),
    text: (e) => formatDateTime(e.ts),
  },
  { key: 'level', label: 'Level', render: (e) => <LevelBadge level={e.level} /> },
  { key: 'unit', label: 'Source', className: 'text-xs', render: (e) => entrySource(e), text: (e) => entrySource(e) },
  { key: 'message', label: 'Message', className: 'font-mono text-xs break-all' },
];

const NO_ENTRIES: JournalEntry[] = [];

interface LiveState {
  base: JournalPage | null | undefined;
  entries: JournalEntry[];
  cursor: string | null;
}

const positionKey = (_e: JournalEntry, i: number) => String(i);

export interface LogViewerProps {
  /** Laid over the default form; the viewer reads it once, when it starts. */
  initial?: Partial<LogForm>;
}

export function LogViewer({ initial }: LogViewerProps) {
  const [form, setForm] = React.useState<LogForm>(() => initialForm(initial));
  const [applied, setApplied] = React.useState<LogForm>(form);
  const [following, setFollowing] = React.useState(false);
  // What following gathered, tied to the answer it follows: a new answer
  // starts an empty list and takes the answer's cursor.
  const [live, setLive] = React.useState<LiveState>({ base: undefined, entries: [], cursor: null });

  const q = useModuleQuery('logs.query', queryArgs(applied));
  const page = q.data as JournalPage | null | undefined;
  const current = live.base === page;
  const liveEntries = current ? live.entries : NO_ENTRIES;
  const cursor = current ? live.cursor : page && typeof page.cursor === 'string' ? page.cursor : null;

  const latest = React.useRef({ page, cursor });
  React.useEffect(() => {
    latest.current = { page, cursor };
  });

  React.useEffect(() => {
    if (!following) return;
    let stopped = false;
    const timer = setInterval(() => {
      const { page: base, cursor: after } = latest.current;
      runQuery<unknown>('logs.query', pollArgs(applied, after)).then(
        (reply) => {
          if (stopped) return;
          const got = replyData(reply) as JournalPage | null;
          if (!got || !Array.isArray(got.entries) || got.entries.length === 0) return;
          setLive((old) => {
            const kept = old.base === base ? old.entries : NO_ENTRIES;
            const next = typeof got.cursor === 'string' ? got.cursor : after;
            return { base, entries: mergeLive(kept, got.entries), cursor: next };
          });
        },
        () => {},
      );
    }, POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [following, applied]);

  const shown = React.useMemo(() => {
    const answered = page && Array.isArray(page.entries) ? page.entries : NO_ENTRIES;
    return liveEntries.length ? [...liveEntries, ...answered] : answered;
  }, [liveEntries, page]);

  const set = <K extends keyof LogForm>(key: K, value: LogForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  return (
    <div className="flex flex-col gap-3">
      <form
        className="flex flex-wrap items-end gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          setApplied({ ...form });
        }}
      >
        <Select aria-label="Log source" title="Log source" value={form.source} onChange={(e) => set('source', e.target.value)}>
          <option value="system">System</option>
          <option value="kernel">Kernel</option>
          <option value="user">My session</option>
          <option value="boot">Current boot</option>
        </Select>
        <Select aria-label="Severity" title="Severity" value={form.priority} onChange={(e) => set('priority', e.target.value)}>
          <option value="">All severities</option>
          <option value="3">Errors and worse</option>
          <option value="4">Warnings and worse</option>
          <option value="5">Notice and worse</option>
          <option value="6">Info and worse</option>
        </Select>
        <Input
          aria-label="Service unit"
          className="w-48"
          placeholder="unit e.g. ssh.service"
          value={form.unit}
          onChange={(e) => set('unit', e.target.value)}
        />
        <Input
          aria-label="Since"
          className="w-48"
          placeholder="since (-1d, 2025-01-01)"
          value={form.since}
          onChange={(e) => set('since', e.target.value)}
        />
        <Input aria-label="Until" className="w-32" placeholder="until" value={form.until} onChange={(e) => set('until', e.target.value)} />
        <Input
          aria-label="Search"
          className="w-56"
          placeholder="search text / regex"
          value={form.grep}
          onChange={(e) => set('grep', e.target.value)}
        />
        <Button type="submit" variant="outline">
          <Search aria-hidden />
          Apply
        </Button>
        <Button type="button" variant={following ? 'default' : 'outline'} aria-pressed={following} onClick={() => setFollowing((f) => !f)}>
          {following ? <Pause aria-hidden /> : <Play aria-hidden />}
          {following ? 'Following' : 'Follow live'}
        </Button>
        <Button
          type="button"
          variant="outline"
          disabled={shown.length === 0}
          onClick={() => saveFile(`logs-${Date.now()}.txt`, exportText(shown), 'text/plain')}
        >
          <Download aria-hidden />
          Export
        </Button>
      </form>
      <QueryView q={q} empty={(d) => !d || !Array.isArray(d.entries) || (d.entries.length === 0 && liveEntries.length === 0)}>
        {() => <DataTable columns={COLUMNS} rows={shown} rowKey={positionKey} dense pageSize={300} />}
      </QueryView>
    </div>
  );
}
