import * as React from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Archive, FileDiff, FileSearch, Search } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Details, DetailsSummary } from '@/components/ui/details';
import { EmptyState } from '@/components/ui/empty-state';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatBytes, formatDateTime } from '@/lib/format';
import { queryKeyOf, useModuleQuery } from '@/lib/query';
import type { FileSearchArgs } from '@/lib/queries';
import { listOf, memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { EMPTY_SEARCH, searchArgs, type SearchForm } from './model';

type Row = Record<string, unknown>;

function SearchResults({ args }: { args: FileSearchArgs }) {
  const q = useModuleQuery('files.search', args);
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="flex flex-col gap-2">
          <DataTable
            rows={d.results as Row[]}
            rowKey={(r, i) => textOf(r.path) || String(i)}
            columns={[
              { key: 'name', label: 'Name' },
              { key: 'path', label: 'Path', className: 'break-all font-mono text-xs' },
              { key: 'size', label: 'Size', align: 'right', render: (r) => (r.dir === true ? 'folder' : formatBytes(r.size)) },
              { key: 'modified', label: 'Modified', render: (r) => formatDateTime(r.modified) },
            ]}
          />
          {d.truncated === true && <p className="text-xs text-muted-foreground">Results truncated; refine the search.</p>}
        </div>
      )}
    </QueryView>
  );
}

export function SearchTab() {
  const places = useModuleQuery('files.places');
  const first = textOf(memberOf(listOf(places.data)[0], 'path'));
  const defaultFolder = first === '' ? '/' : first;
  const [form, setForm] = React.useState<SearchForm>(EMPTY_SEARCH);
  const [submitted, setSubmitted] = React.useState<FileSearchArgs | null>(null);
  const box = (key: keyof SearchForm, placeholder: string, label: string, cls = 'w-32') => (
    <Input
      aria-label={label}
      placeholder={placeholder}
      className={cls}
      value={form[key] as string}
      onChange={(e) => setForm((f) => ({ ...f, [key]: e.target.value }))}
    />
  );
  return (
    <div className="flex flex-col gap-4">
      <form
        className="flex flex-wrap items-center gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          setSubmitted(searchArgs(form, defaultFolder));
        }}
      >
        {box('folder', `Folder (default ${defaultFolder})`, 'Search in folder', 'min-w-[16rem] flex-1 font-mono text-xs')}
        {box('name', 'Name contains', 'Name contains', 'w-40')}
        {box('ext', 'ext: pdf,jpg', 'Extensions')}
        {box('min', 'min MB', 'Minimum MB', 'w-24')}
        {box('max', 'max MB', 'Maximum MB', 'w-24')}
        {box('within', 'changed ≤ days', 'Modified within days')}
        {box('before', 'older ≥ days', 'Older than days')}
        <Select aria-label="Type" value={form.type} onChange={(e) => setForm((f) => ({ ...f, type: e.target.value as SearchForm['type'] }))}>
          <option value="any">Files & folders</option>
          <option value="file">Files</option>
          <option value="dir">Folders</option>
        </Select>
        <label className="flex items-center gap-1 text-[13px]">
          <Checkbox checked={form.hidden} onCheckedChange={(on) => setForm((f) => ({ ...f, hidden: on === true }))} /> hidden
        </label>
        <Button type="submit">
          <Search aria-hidden />
          Search
        </Button>
      </form>
      {submitted === null ? (
        <EmptyState
          icon={FileSearch}
          title="Search your files"
          description="Filter by name, extension, type, size and modification date. Hidden files are skipped unless you include them."
        />
      ) : (
        <SearchResults args={submitted} />
      )}
    </div>
  );
}

function FileCompare({ a, b }: { a: string; b: string }) {
  const q = useModuleQuery('files.compare', { a, b });
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="flex flex-col gap-2 text-[13px]">
          <p>
            {d.identical === true ? <Badge variant="success">Identical (SHA-256)</Badge> : <Badge variant="warning">Different</Badge>}
            {` ${formatBytes(d.size_a)} vs ${formatBytes(d.size_b)}`}
          </p>
          {typeof d.diff === 'string' && d.diff !== '' && <CodeBlock value={d.diff} />}
        </div>
      )}
    </QueryView>
  );
}

function FolderCompare({ a, b }: { a: string; b: string }) {
  const q = useModuleQuery('files.compare_dirs', { a, b });
  return (
    <QueryView q={q}>
      {(d) => {
        const onlyA = d.only_in_a.map(textOf);
        const onlyB = d.only_in_b.map(textOf);
        const diff = d.different_size as Row[];
        return (
          <div className="flex flex-col gap-3">
            <KeyValueGrid
              fields={[
                ['Items A / B', `${textOf(d.count_a)} / ${textOf(d.count_b)}`],
                ['Size A / B', `${formatBytes(d.size_a)} / ${formatBytes(d.size_b)}`],
                ['Only in A', onlyA.length],
                ['Only in B', onlyB.length],
                ['Different size', diff.length],
                ['Same size, different time', textOf(d.same_size_different_mtime)],
              ]}
            />
            <Details>
              <DetailsSummary>Only in A</DetailsSummary>
              <CodeBlock value={onlyA.join('\n')} />
            </Details>
            <Details>
              <DetailsSummary>Only in B</DetailsSummary>
              <CodeBlock value={onlyB.join('\n')} />
            </Details>
            <DataTable
              search={false}
              rows={diff}
              rowKey={(r, i) => textOf(r.path) || String(i)}
              columns={[
                { key: 'path', label: 'Path' },
                { key: 'size_a', label: 'Size A', render: (r) => formatBytes(r.size_a) },
                { key: 'size_b', label: 'Size B', render: (r) => formatBytes(r.size_b) },
              ]}
            />
          </div>
        );
      }}
    </QueryView>
  );
}

export function CompareTab() {
  const [a, setA] = React.useState('');
  const [b, setB] = React.useState('');
  const [mode, setMode] = React.useState<'' | 'f' | 'd'>('');
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <Input
          aria-label="First path"
          placeholder="/path/a"
          className="min-w-[14rem] flex-1 font-mono text-xs"
          value={a}
          onChange={(e) => {
            setA(e.target.value);
            setMode('');
          }}
        />
        <Input
          aria-label="Second path"
          placeholder="/path/b"
          className="min-w-[14rem] flex-1 font-mono text-xs"
          value={b}
          onChange={(e) => {
            setB(e.target.value);
            setMode('');
          }}
        />
        <Button onClick={() => setMode('f')}>
          <FileDiff aria-hidden />
          Compare files
        </Button>
        <Button variant="outline" onClick={() => setMode('d')}>
          Compare folders
        </Button>
      </div>
      {mode === '' && (
        <EmptyState
          icon={FileDiff}
          title="Compare files or folders"
          description="Enter two paths. Files are compared by SHA-256 with a text diff; folders show what exists only on one side or differs in size."
        />
      )}
      {mode === 'f' && <FileCompare a={a} b={b} />}
      {mode === 'd' && <FolderCompare a={a} b={b} />}
    </div>
  );
}

function ArchiveResult({ path }: { path: string }) {
  const q = useModuleQuery('files.archive_test', { path }, { staleTime: Infinity });
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="flex flex-col gap-2 text-[13px]">
          <p>
            <StatusBadge s={d.ok === true ? 'pass' : 'fail'} />
            {` ${textOf(d.entries)} entries`}
          </p>
          <CodeBlock value={d.output} />
        </div>
      )}
    </QueryView>
  );
}

export function ArchivesTab() {
  const [path, setPath] = React.useState('');
  const [runs, setRuns] = React.useState(0);
  const [tested, setTested] = React.useState('');
  const client = useQueryClient();
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <Input
          aria-label="Archive path"
          placeholder="/path/to/archive.tar.gz"
          className="min-w-[16rem] flex-1 font-mono text-xs"
          value={path}
          onChange={(e) => setPath(e.target.value)}
        />
        <Button
          onClick={() => {
            // Every press tests afresh: an earlier answer for this path is dropped first.
            client.removeQueries({ queryKey: queryKeyOf('files.archive_test', { path }), exact: true });
            setTested(path);
            setRuns((n) => n + 1);
          }}
        >
          Test integrity
        </Button>
      </div>
      {runs === 0 ? (
        <EmptyState
          compact
          icon={Archive}
          title="Test an archive"
          description="Checks that a .zip, .tar, .gz, .xz, .zst or .bz2 archive can be read completely."
        />
      ) : (
        <ArchiveResult key={runs} path={tested} />
      )}
      <p className="text-xs text-muted-foreground">
        Create and extract archives from the file browser (select items → Archive, or Extract on an archive row). Extraction
        rejects archives containing absolute or &quot;../&quot; paths and never overwrites existing files.
      </p>
    </div>
  );
}
