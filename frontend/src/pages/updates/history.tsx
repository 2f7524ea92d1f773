import { RotateCcw } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Details, DetailsSummary } from '@/components/ui/details';
import { CodeBlock } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';

type Row = Record<string, unknown>;

const count = (v: unknown) => listOf(v).length;
const counted = (key: string, label: string): Column<Row> => ({
  key,
  label,
  render: (r) => count(r[key]),
  sortValue: (r) => count(r[key]),
  text: (r) => count(r[key]),
});

const FAILED_COLUMNS: Column<Row>[] = [
  { key: 'start', label: 'When' },
  { key: 'command', label: 'Command' },
  { key: 'error', label: 'Error' },
];

const COLUMNS: Column<Row>[] = [
  { key: 'start', label: 'Started' },
  { key: 'end', label: 'Ended' },
  { key: 'requested_by', label: 'By' },
  counted('upgrade', 'Upgraded'),
  counted('install', 'Installed'),
  counted('remove', 'Removed'),
  { key: 'result', label: 'Result', render: (r) => <StatusBadge s={textOf(r.error) ? 'failed' : 'success'} />, text: (r) => (textOf(r.error) ? 'failed' : 'success') },
];

export function HistoryTab() {
  const q = useModuleQuery('updates.history', { limit: 300 });
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => {
        const failed = d.failed as Row[];
        return (
          <div className="flex flex-col gap-6">
            {failed.length > 0 && (
              <SectionCard title={`Failed updates (${failed.length})`}>
                <DataTable
                  columns={FAILED_COLUMNS}
                  rows={failed}
                  rowKey={(r) => textOf(r.start)}
                  search={false}
                  actions={() => (
                    <>
                      <ActionButton action={{ kind: 'dpkg_configure' }} icon={<RotateCcw aria-hidden />}>
                        Recover
                      </ActionButton>
                      {/* Not a replay of that transaction: APT plans every pending upgrade from today's state. */}
                      <ActionButton action={{ kind: 'apt_upgrade', packages: [] }}>Upgrade all pending</ActionButton>
                    </>
                  )}
                />
                <p className="mt-2 text-xs text-muted-foreground">
                  Retry is safe: APT re-plans from the current state. Recovery runs dpkg --configure -a first.
                </p>
              </SectionCard>
            )}
            <DataTable columns={COLUMNS} rows={d.transactions as Row[]} rowKey={(r) => `${textOf(r.start)}${textOf(r.command)}`} />
            <Details>
              <DetailsSummary>Unattended-upgrades log</DetailsSummary>
              <CodeBlock value={d.unattended_log.map(textOf).join('\n')} />
            </Details>
          </div>
        );
      }}
    </QueryView>
  );
}
