import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { CodeBlock } from '@/components/ui/values';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { AppLogEntry } from '@/lib/queries';
import { DataTable, type Column } from '@/shared/data-table';
import { logSizeKb } from './logs-model';

const COLUMNS: Column<AppLogEntry>[] = [
  { key: 'path', label: 'Log file', className: 'font-mono text-xs break-all' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => logSizeKb(r.size), sortValue: (r) => r.size },
  { key: 'modified', label: 'Modified', render: (r) => formatDateTime(r.modified), text: (r) => formatDateTime(r.modified) },
  { key: 'readable', label: 'Readable', render: (r) => (r.readable === false ? <Badge variant="warning">admin</Badge> : null) },
];

function LogText({ path }: { path: string }) {
  const q = useModuleQuery('logs.read_app_log', { path });
  return <QueryView q={q}>{(d) => <CodeBlock value={d?.text ?? ''} className="max-h-[32rem]" />}</QueryView>;
}

export function AppLogsTab() {
  const q = useModuleQuery('logs.app_logs');
  const [path, setPath] = React.useState<string | null>(null);
  return (
    <div className="flex flex-col gap-4">
      <QueryView q={q}>
        {(rows) => <DataTable columns={COLUMNS} rows={rows} rowKey={(r) => r.path} onRowClick={(r) => setPath(r.path)} />}
      </QueryView>
      {path !== null && <LogText path={path} />}
    </div>
  );
}
