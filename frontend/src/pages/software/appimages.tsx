import { Trash2 } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { AppImageFile } from '@/lib/queries';
import { DataTable, type Column } from '@/shared/data-table';

const yesNo = (v: unknown) => (v === true ? 'Yes' : 'No');

const COLUMNS: Column<AppImageFile>[] = [
  { key: 'name', label: 'AppImage' },
  { key: 'path', label: 'Path', className: 'font-mono text-xs break-all' },
  { key: 'size', label: 'Size', render: (r) => formatBytes(r.size) },
  { key: 'executable', label: 'Executable', render: (r) => yesNo(r.executable), text: (r) => yesNo(r.executable) },
  { key: 'integrated', label: 'In app menu', render: (r) => yesNo(r.integrated), text: (r) => yesNo(r.integrated) },
];

export function AppImagesTab() {
  const q = useModuleQuery('software.appimage');
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => (
        <div className="flex flex-col gap-3">
          {d.fuse2_installed === false && <StatusPanel status="missing_dependency">{d.note}</StatusPanel>}
          <DataTable
            columns={COLUMNS}
            rows={Array.isArray(d.found) ? d.found : []}
            rowKey={(r) => r.path}
            emptyText="No AppImages found in ~/Applications, ~/Downloads, ~/.local/bin, ~/AppImages or ~/bin"
            actions={(r) => (
              <>
                <ActionButton action={{ kind: 'chmod', path: r.path, mode: '755' }} disabled={r.executable === true}>
                  Make executable
                </ActionButton>
                <ActionButton action={{ kind: 'file_trash', paths: [r.path] }} icon={<Trash2 aria-hidden />}>
                  Remove
                </ActionButton>
              </>
            )}
          />
        </div>
      )}
    </QueryView>
  );
}
