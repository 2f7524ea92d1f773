import * as React from 'react';
import { ChartPie } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { EmptyState } from '@/components/ui/empty-state';
import { formatBytes, formatNumber } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { FileTypes } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { cn } from '@/lib/utils';
import { FolderPicker } from '@/shared/bits';
import { Chart } from '@/shared/chart';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { barWidth, categoryColour, extensionLabel, fileCount, shareOf, shareText } from './model';
import { typesDonutOption } from './types-option';

function Dot({ colour }: { colour: string }) {
  return <span aria-hidden className="inline-block size-2.5 shrink-0 rounded-full" style={{ background: colour }} />;
}

function TypesView({ data }: { data: FileTypes }) {
  const [chosen, setChosen] = React.useState<string | null>(null);
  const cats = React.useMemo(() => (data.categories as FileTypes['categories']).filter((c) => c.size > 0), [data.categories]);
  const option = React.useMemo(() => typesDonutOption(cats, chosen), [cats, chosen]);
  const total = data.total;
  const exts = (data.extensions as FileTypes['extensions']).filter((e) => chosen === null || e.category === chosen);
  return (
    <div className="flex flex-col gap-5">
      <SectionCard title="Space by file type" description={<span className="break-all font-mono">{data.path}</span>}>
        <div className="flex flex-col gap-6 md:flex-row">
          <div className="relative w-full max-w-[340px] shrink-0">
            <Chart option={option} height={300} ariaLabel="File types by size" />
            <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center">
              <span className="text-[20px] font-semibold text-[#0f1d33] dark:text-[#e2e8f0]">{formatBytes(total)}</span>
              <span className="text-xs text-muted-foreground">{formatNumber(data.files)} files</span>
            </div>
          </div>
          <div className="flex min-w-0 flex-1 flex-col gap-1.5">
            {cats.map((c) => {
              const share = shareOf(c.size, total);
              const colour = categoryColour(c.category);
              return (
                <button
                  key={c.category}
                  type="button"
                  aria-pressed={chosen === c.category}
                  onClick={() => setChosen((x) => (x === c.category ? null : c.category))}
                  className={cn(
                    'flex flex-col gap-1 rounded-xl px-2 py-1.5 text-left text-[13px] hover:bg-accent',
                    chosen !== null && chosen !== c.category && 'opacity-50',
                  )}
                >
                  <span className="flex items-center gap-2">
                    <Dot colour={colour} />
                    <span className="min-w-0 flex-1 truncate">
                      {c.category} · {fileCount(c.count)}
                    </span>
                    <b>{formatBytes(c.size)}</b>
                    <span className="w-12 text-right tabular-nums text-muted-foreground">{shareText(share)}</span>
                  </span>
                  <span className="h-1.5 w-full overflow-hidden rounded-full bg-foreground/7">
                    <span className="block h-full rounded-full" style={{ width: barWidth(share), background: colour }} />
                  </span>
                </button>
              );
            })}
          </div>
        </div>
        <p className="mt-3 text-xs text-muted-foreground">
          Click a type to filter the extensions below. Sizes are apparent file sizes; files on other drives mounted inside this
          folder are not counted.
        </p>
      </SectionCard>
      <SectionCard
        title={chosen === null ? 'Largest extensions' : `Largest extensions — ${chosen}`}
        actions={
          chosen !== null && (
            <Button variant="outline" size="sm" onClick={() => setChosen(null)}>
              Show all types
            </Button>
          )
        }
      >
        <DataTable
          search={false}
          rows={exts as unknown as Record<string, unknown>[]}
          rowKey={(r, i) => textOf(r.ext) || String(i)}
          emptyText="No extensions in this type among the 60 largest."
          columns={[
            { key: 'ext', label: 'Extension', className: 'font-mono text-xs', text: (r) => extensionLabel(textOf(r.ext)), render: (r) => extensionLabel(textOf(r.ext)) },
            {
              key: 'category',
              label: 'Type',
              render: (r) => (
                <span className="flex items-center gap-2">
                  <Dot colour={categoryColour(textOf(r.category))} />
                  {textOf(r.category)}
                </span>
              ),
            },
            { key: 'count', label: 'Files', align: 'right', render: (r) => formatNumber(Number(r.count)) },
            {
              key: 'share',
              label: 'Share',
              align: 'right',
              sortValue: (r) => r.size,
              render: (r) => `${shareOf(Number(r.size), total).toFixed(1)}%`,
            },
            { key: 'size', label: 'Size', align: 'right', render: (r) => formatBytes(r.size) },
          ]}
        />
      </SectionCard>
    </div>
  );
}

export function TypesTab() {
  const [folder, setFolder] = React.useState('');
  const q = useModuleQuery('files.types', { path: folder }, { enabled: folder !== '' });
  return (
    <div className="flex flex-col gap-4">
      <FolderPicker value={folder} label="Folder to analyse" button="Analyse" onSubmit={(p) => p && setFolder(p)} />
      {folder === '' ? (
        <EmptyState
          compact
          icon={ChartPie}
          title="Analyse file types"
          description="Shows which kinds of files (images, video, documents, code…) take the most space in a folder."
        />
      ) : (
        <QueryView q={q} empty={(d) => !d || !d.files}>
          {(d) => <TypesView key={d.path} data={d} />}
        </QueryView>
      )}
    </div>
  );
}
