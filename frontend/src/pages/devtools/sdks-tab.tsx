import { Boxes } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { EmptyState } from '@/components/ui/empty-state';
import { useModuleQuery } from '@/lib/query';
import { memberOf, textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';

type Row = Record<string, unknown>;

const COLUMNS: Column<Row>[] = [
  { key: 'kind', label: 'SDK / toolchain' },
  { key: 'version', label: 'Version' },
  { key: 'path', label: 'Location', className: 'font-mono text-xs break-all' },
];

export function SdksTab() {
  const sdks = useModuleQuery('devtools.sdks');
  // An empty list beside a missing tool or a refusal is no answer: the reason above it stands alone.
  const answered = memberOf(sdks.availability, 'status') === 'available';
  return (
    <QueryView q={sdks} empty={() => false}>
      {(d) => {
        if (d.length > 0) return <DataTable rows={d as Row[]} rowKey={(r) => textOf(r.path)} columns={COLUMNS} />;
        if (!answered) return null;
        return (
          <EmptyState
            icon={Boxes}
            title="No side-by-side SDKs found"
            description="Looked in /usr/lib/jvm, .NET SDK folders, ~/Android/Sdk, nvm, fnm, pyenv, uv, rustup, goenv and SDKMAN."
          />
        );
      }}
    </QueryView>
  );
}
