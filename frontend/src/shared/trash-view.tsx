import * as React from 'react';
import { RotateCcw, Trash2 } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { KeyValueGrid } from '@/components/ui/values';
import { formatBytes, formatDateTime, onOffText } from '@/lib/format';
import type { TrashView } from '@/lib/queries';
import { listOf, memberOf, textOf } from '@/lib/text';
import { DataTable } from './data-table';

type Row = Record<string, unknown>;

/** The trash: its items, "Restore {n}" for the selected ones and "Empty Trash". */
export function TrashContents({ data, emptyLabel, withSummary }: { data: TrashView; emptyLabel: string; withSummary: boolean }) {
  const items = React.useMemo(() => listOf(data.items) as Row[], [data.items]);
  const [picked, setPicked] = React.useState<string[]>([]);
  const present = new Set(items.map((r) => textOf(r.id)));
  const ids = picked.filter((id) => present.has(id));
  const volumes = listOf(data.other_volumes);
  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        {withSummary && (
          <span className="mr-2 text-[13px]">
            {items.length} items, {formatBytes(data.total)} · auto-empty: {onOffText(data.auto_empty)}
          </span>
        )}
        <ActionButton
          icon={<RotateCcw aria-hidden />}
          action={{ kind: 'trash_restore', ids }}
          invalidate={['files.trash']}
          disabled={ids.length === 0}
        >
          Restore {ids.length}
        </ActionButton>
        <ActionButton
          variant="destructive"
          icon={<Trash2 aria-hidden />}
          action={{ kind: 'trash_empty' }}
          invalidate={['files.trash']}
          disabled={items.length === 0}
        >
          {emptyLabel}
        </ActionButton>
      </div>
      <DataTable
        selectable
        rows={items}
        rowKey={(r, i) => textOf(r.id) || String(i)}
        onSelect={(sel) => setPicked(sel.map((r) => textOf(r.id)))}
        columns={[
          { key: 'original_path', label: 'Original location', className: 'break-all font-mono text-xs' },
          { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
          { key: 'deleted', label: 'Deleted', render: (r) => formatDateTime(r.deleted) },
        ]}
      />
      {withSummary && volumes.length > 0 && (
        <KeyValueGrid fields={volumes.map((v) => [textOf(memberOf(v, 'mount')), formatBytes(memberOf(v, 'size'))])} />
      )}
    </div>
  );
}

