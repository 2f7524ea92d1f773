import { Wrench } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { CodeBlock } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { RepoIssue } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';

const HOLD_COLUMNS: Column<string>[] = [{ key: 'name', label: 'Package', render: (n) => n, text: (n) => n, sortValue: (n) => n }];

const ISSUE_COLUMNS: Column<RepoIssue>[] = [
  { key: 'severity', label: 'Severity', render: (r) => <StatusBadge s={r.severity} /> },
  { key: 'repo', label: 'Repository' },
  { key: 'issue', label: 'Issue' },
  { key: 'file', label: 'File' },
];

export function HoldsTab() {
  const holds = useModuleQuery('updates.holds');
  const broken = useModuleQuery('updates.broken');
  const health = useModuleQuery('updates.repo_health');
  return (
    <div className="grid gap-6 lg:grid-cols-2">
      <SectionCard title="Held packages">
        <QueryView q={holds} emptyText="No packages are held.">
          {(names) => (
            <DataTable
              columns={HOLD_COLUMNS}
              rows={names.map(textOf)}
              rowKey={(n) => n}
              search={false}
              actions={(n) => <ActionButton action={{ kind: 'apt_hold', package: n, hold: false }}>Release hold</ActionButton>}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard
        title="Package integrity"
        actions={
          <>
            <ActionButton action={{ kind: 'dpkg_configure' }} icon={<Wrench aria-hidden />}>
              Configure pending
            </ActionButton>
            <ActionButton action={{ kind: 'apt_fix_broken' }} icon={<Wrench aria-hidden />}>
              Repair
            </ActionButton>
          </>
        }
      >
        <QueryView q={broken} empty={(d) => !d || typeof d !== 'object'}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <div>{d.healthy ? <Badge variant="success">Consistent</Badge> : <Badge variant="destructive">Problems found</Badge>}</div>
              {d.recommendation && <p className="text-[13px]">{d.recommendation}</p>}
              {!d.healthy && <CodeBlock value={`${d.dpkg_audit}${textOf(d.apt_check)}`} />}
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Repository health" className="lg:col-span-2">
        <QueryView q={health} empty={(d) => d?.issues.length === 0} emptyText="All repositories look healthy.">
          {(d) => <DataTable columns={ISSUE_COLUMNS} rows={d?.issues as RepoIssue[]} rowKey={(_r, i) => String(i)} search={false} />}
        </QueryView>
      </SectionCard>
    </div>
  );
}
