import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { CodeBlock } from '@/components/ui/values';
import { formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { CrashReport, JournalEntry } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';

const REPORT_COLUMNS: Column<CrashReport>[] = [
  { key: 'file', label: 'Report', className: 'font-mono text-xs break-all' },
  { key: 'time', label: 'Time', render: (r) => formatDateTime(r.time), text: (r) => formatDateTime(r.time) },
  { key: 'summary', label: 'Summary', render: (r) => r.summary.map(textOf).join(' · '), text: (r) => r.summary.map(textOf).join(' · ') },
];

function entryColumns(mono: boolean): Column<JournalEntry>[] {
  return [
    { key: 'ts', label: 'Time', className: 'whitespace-nowrap', render: (e) => formatDateTime(e.ts), text: (e) => formatDateTime(e.ts) },
    { key: 'message', label: 'Message', className: mono ? 'font-mono text-xs break-all' : undefined },
  ];
}
const OOPS_COLUMNS = entryColumns(true);
const OOM_COLUMNS = entryColumns(false);

const position = (_r: unknown, i: number) => String(i);

export function CrashesTab() {
  const q = useModuleQuery('logs.crashes');
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => {
        const panics = d.pstore_panic_records.map(textOf);
        const hasCoredumps = d.coredumps !== null && d.coredumps !== undefined && d.coredumps !== '';
        return (
          <div className="flex flex-col gap-6">
            <SectionCard title="Application crash reports (apport)">
              <DataTable
                columns={REPORT_COLUMNS}
                rows={d.apport_reports as CrashReport[]}
                rowKey={(r) => r.file}
                search={false}
                emptyText="No crash reports."
                actions={() => <ActionButton action={{ kind: 'cleanup_system', categories: ['crash'] }}>Clean old reports</ActionButton>}
              />
            </SectionCard>
            <SectionCard title="Kernel oops / panic detection">
              <div className="flex flex-col gap-3">
                <DataTable
                  columns={OOPS_COLUMNS}
                  rows={d.kernel_oops_panics as JournalEntry[]}
                  rowKey={position}
                  search={false}
                  emptyText="No kernel oops or panic messages."
                />
                {panics.length > 0 && <StatusPanel status="error" title={`Panic records preserved in pstore: ${panics.join(', ')}`} />}
              </div>
            </SectionCard>
            <SectionCard title="Out-of-memory kills (30 days)">
              <DataTable columns={OOM_COLUMNS} rows={d.oom_kills as JournalEntry[]} rowKey={position} search={false} emptyText="No OOM kills." />
            </SectionCard>
            {hasCoredumps && (
              <SectionCard title="Core dumps (systemd-coredump)">
                <CodeBlock value={d.coredumps} />
              </SectionCard>
            )}
          </div>
        );
      }}
    </QueryView>
  );
}
