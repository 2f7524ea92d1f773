import { Boxes, Package } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { infoDialog } from '@/lib/confirm';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { removedOf, transactionBody, type AptTransaction } from './software-model';

type Row = AptTransaction & Record<string, unknown>;

const count = (v: unknown) => listOf(v).length;

const APT_COLUMNS: Column<Row>[] = [
  { key: 'start', label: 'Started' },
  { key: 'command', label: 'Command', className: 'font-mono text-xs break-all' },
  { key: 'requested_by', label: 'By' },
  { key: 'install', label: 'Installed', render: (r) => count(r.install), sortValue: (r) => count(r.install), text: (r) => count(r.install) },
  { key: 'upgrade', label: 'Upgraded', render: (r) => count(r.upgrade), sortValue: (r) => count(r.upgrade), text: (r) => count(r.upgrade) },
  { key: 'remove', label: 'Removed', render: (r) => removedOf(r).length, sortValue: (r) => removedOf(r).length, text: (r) => removedOf(r).length },
  { key: 'error', label: 'Error', render: (r) => (textOf(r.error) ? <StatusBadge s="failed" /> : null), text: (r) => (textOf(r.error) ? 'failed' : '') },
];

const SNAP_COLUMNS: Column<Row>[] = [
  { key: 'id', label: 'ID' },
  { key: 'kind', label: 'Kind' },
  { key: 'summary', label: 'Summary' },
  { key: 'status', label: 'Status', render: (r) => <StatusBadge s={r.status} /> },
  { key: 'spawn-time', label: 'Time', render: (r) => formatDateTime(r['spawn-time']), text: (r) => formatDateTime(r['spawn-time']) },
];

export function HistoryTab() {
  const q = useModuleQuery('software.history');
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => (
        <Tabs defaultValue="apt">
          <TabsList>
            <TabsTrigger value="apt">
              <Package aria-hidden />
              APT
            </TabsTrigger>
            <TabsTrigger value="snap">
              <Boxes aria-hidden />
              Snap
            </TabsTrigger>
          </TabsList>
          <TabsContent value="apt">
            <DataTable
              columns={APT_COLUMNS}
              rows={d.apt as Row[]}
              rowKey={(r) => `${textOf(r.start)}${textOf(r.command)}`}
              onRowClick={(r) => void infoDialog(`Transaction ${textOf(r.start)}`, transactionBody(r))}
            />
          </TabsContent>
          <TabsContent value="snap">
            <DataTable columns={SNAP_COLUMNS} rows={d.snap as Row[]} rowKey={(r) => textOf(r.id)} />
          </TabsContent>
        </Tabs>
      )}
    </QueryView>
  );
}
