import * as React from 'react';
import { FolderSearch } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { EmptyState } from '@/components/ui/empty-state';
import { formatBytes } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { textOf } from '@/lib/text';
import { FolderPicker } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { environmentsOf, regenerableText } from './devtools';

type Row = Record<string, unknown>;

const CACHE_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Cache' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
  { key: 'clean_hint', label: 'How to clean', className: 'font-mono text-xs' },
  { key: 'path', label: 'Path', className: 'font-mono text-xs break-all' },
];

const ENV_COLUMNS: Column<Row>[] = [
  { key: 'path', label: 'Environment', className: 'font-mono text-xs break-all' },
  { key: 'version', label: 'Python' },
  { key: 'size', label: 'Size', render: (r) => formatBytes(r.size) },
  { key: 'conda', label: 'Conda' },
];

const PROJECT_COLUMNS: Column<Row>[] = [
  { key: 'path', label: 'Project', className: 'font-mono text-xs break-all' },
  { key: 'kind', label: 'Type' },
  { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
  { key: 'regenerable_total', label: 'Regenerable', align: 'right', render: (r) => formatBytes(r.regenerable_total) },
  {
    key: 'regenerable',
    label: 'Build/dependency dirs',
    sort: false,
    text: (r) => regenerableText(r.regenerable),
    render: (r) => regenerableText(r.regenerable),
  },
];

export function StorageTab() {
  const caches = useModuleQuery('devtools.caches');
  const venvs = useModuleQuery('devtools.venvs');
  const navigate = useUiStore((s) => s.navigate);
  const [folder, setFolder] = React.useState('');
  return (
    <div className="flex flex-col gap-6">
      <SectionCard
        title="Developer caches"
        actions={
          <Button variant="outline" size="sm" onClick={() => navigate('cleanup')}>
            Clean in Cleanup →
          </Button>
        }
      >
        <QueryView q={caches} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <p className="text-[13px]">
                Total: <b>{formatBytes(d.total)}</b>
              </p>
              <DataTable
                search={false}
                rows={(d.caches as Row[]).filter((c) => c.exists === true)}
                rowKey={(r) => textOf(r.path)}
                columns={CACHE_COLUMNS}
              />
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Python virtual environments">
        <QueryView q={venvs} empty={() => false}>
          {(d) => (
            <DataTable
              search={false}
              rows={environmentsOf(d)}
              rowKey={(r) => textOf(r.path)}
              columns={ENV_COLUMNS}
              emptyText="No virtual environments found."
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Project folder storage analysis">
        <div className="flex flex-col gap-3">
          <FolderPicker label="Projects folder" onSubmit={setFolder} />
          {folder === '' ? (
            <EmptyState
              compact
              icon={FolderSearch}
              title="Choose your projects folder"
              description="Finds projects (Node, Rust, Python, Go, Java…) and shows how much space build and dependency folders use."
            />
          ) : (
            <Projects folder={folder} />
          )}
        </div>
      </SectionCard>
    </div>
  );
}

function Projects({ folder }: { folder: string }) {
  const projects = useModuleQuery('devtools.projects', { path: folder });
  return (
    <QueryView q={projects} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-2">
          <DataTable rows={d.projects as Row[]} rowKey={(r) => textOf(r.path)} columns={PROJECT_COLUMNS} />
          <p className="text-xs text-muted-foreground">{d.note}</p>
        </div>
      )}
    </QueryView>
  );
}
