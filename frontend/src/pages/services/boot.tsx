import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { CodeBlock } from '@/components/ui/values';
import type { BootTiming, ServiceRecommendations } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { Chart } from '@/shared/chart';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { blameOption, microsText } from './services';

type SlowUnit = BootTiming['slow_units'][number];
type Boot = Record<string, unknown>;
type Advice = ServiceRecommendations['recommendations'][number];

const SLOW_COLUMNS: Column<SlowUnit>[] = [
  { key: 'unit', label: 'Unit' },
  { key: 'time', label: 'Time' },
  { key: 'recommendation', label: 'Recommendation' },
];

const BOOT_COLUMNS: Column<Boot>[] = [
  { key: 'index', label: 'Index' },
  { key: 'first_entry', label: 'Started', render: (r) => microsText(r.first_entry) },
  { key: 'last_entry', label: 'Last entry', render: (r) => microsText(r.last_entry) },
];

const ADVICE_COLUMNS: Column<Advice>[] = [
  { key: 'severity', label: 'Severity', render: (r) => <StatusBadge s={r.severity} /> },
  { key: 'unit', label: 'Unit' },
  { key: 'text', label: 'Recommendation' },
];

function BlameChart({ blame }: { blame: unknown }) {
  const option = React.useMemo(() => blameOption(blame), [blame]);
  return <Chart option={option} height={200} ariaLabel="Slowest units at boot" />;
}

export function BootTab() {
  const boot = useModuleQuery('services.boot');
  const advice = useModuleQuery('services.recommendations');
  return (
    <QueryView q={boot} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-6">
          <SectionCard title="Boot time">
            <p className="mb-3 text-[13px]">{d.summary}</p>
            <BlameChart blame={d.blame} />
          </SectionCard>
          <SectionCard title="Slow startup services (> 5 s)">
            <DataTable
              columns={SLOW_COLUMNS}
              rows={d.slow_units as SlowUnit[]}
              rowKey={(r) => r.unit}
              search={false}
              emptyText="No unit took longer than 5 s."
            />
          </SectionCard>
          <SectionCard title="Critical chain">
            <CodeBlock value={d.critical_chain} />
          </SectionCard>
          <SectionCard title="Recent boots">
            <DataTable columns={BOOT_COLUMNS} rows={d.boots as Boot[]} rowKey={(r) => textOf(r.boot_id)} search={false} />
          </SectionCard>
          <SectionCard title="Safe recommendations">
            <QueryView q={advice} empty={() => false}>
              {(a) => (
                <div className="flex flex-col gap-2">
                  <p className="text-xs text-muted-foreground">{a.policy}</p>
                  <DataTable
                    columns={ADVICE_COLUMNS}
                    rows={a.recommendations as Advice[]}
                    rowKey={(_r, i) => String(i)}
                    search={false}
                  />
                </div>
              )}
            </QueryView>
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}
