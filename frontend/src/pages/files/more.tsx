import { QueryView, StatusPanel } from '@/components/query-view';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { TrashContents } from '@/shared/trash-view';

type Row = Record<string, unknown>;

export function RecentTab() {
  const recent = useModuleQuery('files.recent');
  const activity = useModuleQuery('files.activity');
  return (
    <div className="flex flex-col gap-5">
      <SectionCard title="Recently used files">
        <QueryView q={recent}>
          {(d) => (
            <DataTable
              rows={d as Row[]}
              rowKey={(_r, i) => String(i)}
              columns={[
                { key: 'path', label: 'File', className: 'break-all font-mono text-xs' },
                { key: 'app', label: 'Application' },
                { key: 'modified', label: 'Used', render: (r) => formatDateTime(r.modified) },
                { key: 'exists', label: 'Still exists' },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="File activity history (operations performed here)">
        <QueryView q={activity}>
          {(d) => (
            <DataTable
              rows={d.operations as Row[]}
              rowKey={(r, i) => textOf(r.id) || String(i)}
              emptyText="No file operations yet."
              columns={[
                { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
                { key: 'title', label: 'Operation' },
                { key: 'result', label: 'Result', render: (r) => <StatusBadge s={r.result} /> },
                { key: 'verification', label: 'Verification', render: (r) => textOf(memberOf(r.verification, 'status') ?? r.verification) || '—' },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}

export function FilesTrashTab() {
  const q = useModuleQuery('files.trash');
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => <TrashContents data={d} emptyLabel={`Empty Trash (${formatBytes(d.total)})`} withSummary={false} />}
    </QueryView>
  );
}

export function RecoveryTab() {
  const q = useModuleQuery('files.recovery');
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="flex flex-col gap-3">
          <DataTable
            search={false}
            rows={d.options as Row[]}
            rowKey={(r, i) => textOf(r.method) || String(i)}
            columns={[
              { key: 'method', label: 'Method' },
              { key: 'available', label: 'Available', render: (r) => <StatusBadge s={r.available === true ? 'available' : 'unsupported'} /> },
              { key: 'detail', label: 'Detail' },
            ]}
          />
          {d.note && <StatusPanel>{d.note}</StatusPanel>}
        </div>
      )}
    </QueryView>
  );
}
