import * as React from 'react';
import { Gauge } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { EmptyState } from '@/components/ui/empty-state';
import { InlineField } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { KeyValueGrid } from '@/components/ui/values';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { listOf, memberOf, textOf } from '@/lib/text';
import { FolderPicker, TrashButton } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { numberOr, useSettledField } from '@/shared/settle';
import { benchmarkLines } from './model';
import { useSelection } from './scans';
import { TrashContents } from '@/shared/trash-view';

type Row = Record<string, unknown>;

function DownloadsTable({ data }: { data: unknown }) {
  const rows = React.useMemo(() => listOf(memberOf(data, 'files')) as Row[], [data]);
  const sel = useSelection(rows);
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[13px]">
        {textOf(memberOf(data, 'dir'))}: {formatBytes(memberOf(data, 'total'))} total, {formatBytes(memberOf(data, 'old_total'))} older
        than {textOf(memberOf(data, 'days'))} days
      </p>
      <div>
        <TrashButton paths={sel.paths} invalidate={['storage.downloads']} />
      </div>
      <DataTable
        selectable
        rows={rows}
        rowKey={(r, i) => textOf(r.path) || String(i)}
        onSelect={sel.onSelect}
        columns={[
          { key: 'name', label: 'Name' },
          { key: 'kind', label: 'Kind' },
          { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
          { key: 'age_days', label: 'Age (days)', align: 'right' },
          { key: 'old', label: 'Old', text: (r) => (r.old === true ? 'old' : ''), render: (r) => (r.old === true ? <Badge variant="warning">old</Badge> : null) },
        ]}
      />
    </div>
  );
}

export function DownloadsTab() {
  const days = useSettledField('90');
  const q = useModuleQuery('storage.downloads', { days: numberOr(days.settled, 90) });
  return (
    <div className="flex flex-col gap-4">
      <div>
        <InlineField label="Old after" unit="days" inputMode="decimal" {...days.bind} />
      </div>
      <QueryView q={q}>{(d) => <DownloadsTable data={d} />}</QueryView>
    </div>
  );
}

export function CachesTab() {
  const q = useModuleQuery('storage.caches');
  const navigate = useUiStore((s) => s.navigate);
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="flex flex-col gap-3">
          <p className="flex flex-wrap items-center gap-2 text-[13px]">
            <span>
              Regenerable caches: <b>{formatBytes(d.total)}</b>
            </span>
            <Button variant="link" size="sm" onClick={() => navigate('cleanup')}>
              Clean in Cleanup →
            </Button>
          </p>
          <DataTable
            rows={d.caches as Row[]}
            rowKey={(r, i) => textOf(r.path) || String(i)}
            columns={[
              { key: 'name', label: 'Cache' },
              { key: 'category', label: 'Category' },
              { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
              { key: 'safety', label: 'Safety' },
              { key: 'path', label: 'Path', className: 'font-mono text-xs' },
            ]}
          />
        </div>
      )}
    </QueryView>
  );
}

export function StorageTrashTab() {
  const q = useModuleQuery('files.trash');
  return <QueryView q={q} empty={() => false}>{(d) => <TrashContents data={d} emptyLabel="Empty Trash" withSummary />}</QueryView>;
}

const TEST_SIZES = [64, 256, 512, 1024, 4096];

export function BenchmarkTab() {
  const [dir, setDir] = React.useState('');
  const [size, setSize] = React.useState(256);
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <FolderPicker value={dir} onSubmit={(p) => p && setDir(p)} button="Use folder" />
        <span className="flex items-center gap-2 text-[13px]">
          <span id="bench-size">Test size</span>
          <Select aria-label="Test size" value={String(size)} onChange={(e) => setSize(Number(e.target.value))}>
            {TEST_SIZES.map((n) => (
              <option key={n} value={String(n)}>
                {n} MB
              </option>
            ))}
          </Select>
        </span>
        <ActionButton
          variant="default"
          icon={<Gauge aria-hidden />}
          action={{ kind: 'disk_benchmark', dir, size_mb: size }}
          disabled={dir === ''}
          renderResult={(output) => (
            <div data-testid="benchmark-result">
              <KeyValueGrid fields={benchmarkLines(memberOf(output, 'benchmark'))} />
            </div>
          )}
        >
          Run benchmark
        </ActionButton>
      </div>
      {dir !== '' ? (
        <p className="text-[13px]">
          Target folder: <span className="font-mono">{dir}</span>
        </p>
      ) : (
        <EmptyState
          icon={Gauge}
          title="Measure disk speed"
          description="Choose a folder on the disk you want to test. A temporary file is used for sequential read/write and random 4K tests, then deleted."
        />
      )}
    </div>
  );
}
