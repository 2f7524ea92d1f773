import * as React from 'react';
import { History, RotateCcw } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { EmptyState } from '@/components/ui/empty-state';
import { Select } from '@/components/ui/select';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
import { FolderPicker } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { restoreAction, restoreLabel, snapshotLabel } from './backup';

type Row = Record<string, unknown>;

const FILE_COLUMNS: Column<Row>[] = [
  { key: 'path', label: 'Path', className: 'font-mono text-xs break-all' },
  { key: 'dir', label: 'Type', render: (r) => (r.dir === true ? 'folder' : 'file'), text: (r) => (r.dir === true ? 'folder' : 'file') },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
];

export function RestoreTab() {
  const [jobId, setJobId] = React.useState('');
  const [point, setPoint] = React.useState('');
  const jobs = useModuleQuery('backup.jobs');
  const jobRows = listOf(jobs.data);
  return (
    <div className="flex flex-col gap-4">
      <Select
        aria-label="Backup job"
        value={jobId}
        onChange={(e) => {
          setJobId(e.target.value);
          setPoint('');
        }}
        className="max-w-md"
      >
        <option value="">Choose a backup job…</option>
        {jobRows.map((j) => (
          <option key={textOf(memberOf(j, 'id'))} value={textOf(memberOf(j, 'id'))}>
            {textOf(memberOf(j, 'name'))}
          </option>
        ))}
      </Select>
      {jobId === '' ? (
        <EmptyState
          icon={History}
          title="Restore from a backup"
          description="Choose a backup job, then a recovery point to preview its contents and restore selected files or the complete set."
        />
      ) : (
        <JobPoints key={jobId} jobId={jobId} point={point} onPoint={setPoint} />
      )}
    </div>
  );
}

function JobPoints({ jobId, point, onPoint }: { jobId: string; point: string; onPoint: (id: string) => void }) {
  const points = useModuleQuery('backup.snapshots', { id: jobId });
  return (
    <>
      <QueryView q={points} emptyText="No backups in this job yet.">
        {(list) => (
          <Select aria-label="Recovery point" value={point} onChange={(e) => onPoint(e.target.value)} className="max-w-md">
            <option value="">Choose recovery point…</option>
            {list.map((p, i) => (
              <option key={`${p.id}-${i}`} value={p.id}>
                {snapshotLabel(p as Row)}
              </option>
            ))}
          </Select>
        )}
      </QueryView>
      {point === '' ? (
        <EmptyState compact icon={History} title="Choose a recovery point" description="Pick a date from the list above to preview what it contains." />
      ) : (
        <PointFiles key={point} jobId={jobId} point={point} />
      )}
    </>
  );
}

function PointFiles({ jobId, point }: { jobId: string; point: string }) {
  const browse = useModuleQuery('backup.browse', { id: jobId, snapshot: point });
  const [selected, setSelected] = React.useState<Row[]>([]);
  const [target, setTarget] = React.useState('');
  const paths = selected.map((r) => textOf(r.path));
  return (
    <QueryView q={browse} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-3">
          <StatusPanel status="partial">
            Preview of the recovery point. Select individual files/folders, or restore nothing selected = the complete set. Existing files are never overwritten.
          </StatusPanel>
          <DataTable
            rows={d.files as Row[]}
            rowKey={(r) => textOf(r.path)}
            columns={FILE_COLUMNS}
            selectable
            onSelect={setSelected}
          />
          <FolderPicker label="Restore target" button="Set target" onSubmit={setTarget} />
          <p className="text-[13px]">
            Target: <span className="font-mono">{target === '' ? 'not set' : target}</span>
          </p>
          <div>
            <ActionButton
              variant="default"
              icon={<RotateCcw aria-hidden />}
              disabled={target === ''}
              action={restoreAction(jobId, point, paths, target)}
            >
              {restoreLabel(paths.length)}
            </ActionButton>
          </div>
        </div>
      )}
    </QueryView>
  );
}
