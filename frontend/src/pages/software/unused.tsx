import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { InlineField } from '@/components/ui/input';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { UnusedApp } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { numberOfBox } from './software-model';

const COLUMNS: Column<UnusedApp>[] = [
  { key: 'name', label: 'Application' },
  { key: 'last_access_days', label: 'Days since last use', align: 'right' },
  { key: 'package', label: 'Package' },
  { key: 'source', label: 'Source' },
  { key: 'size', label: 'Size', render: (r) => formatBytes(r.size) },
];

export function UnusedTab() {
  const [text, setText] = React.useState('90');
  const days = numberOfBox(text);
  const q = useModuleQuery('software.unused', { days });
  return (
    <div className="flex flex-col gap-3">
      <div>
        <InlineField label="Not used for" unit="days" value={text} onChange={(e) => setText(e.target.value)} />
      </div>
      <QueryView q={q}>{(rows) => <DataTable columns={COLUMNS} rows={rows} rowKey={(r, i) => textOf(r.id) || String(i)} />}</QueryView>
    </div>
  );
}
