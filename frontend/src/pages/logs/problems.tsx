import { Wrench } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { useModuleQuery } from '@/lib/query';
import type { Issue, IssueRecommendation } from '@/lib/queries';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { issueDetail, repairOffer } from './logs-model';

const ISSUE_COLUMNS: Column<Issue>[] = [
  { key: 'severity', label: <span className="sr-only">Severity</span>, render: (i) => <StatusBadge s={i.severity} /> },
  { key: 'area', label: 'Area' },
  { key: 'title', label: 'Problem' },
  { key: 'detail', label: 'Detail', render: (i) => issueDetail(i.detail), text: (i) => issueDetail(i.detail) },
];

const REC_COLUMNS: Column<IssueRecommendation>[] = [
  { key: 'issue', label: 'Issue' },
  { key: 'recommendation', label: 'Recommendation' },
];

const position = (_r: unknown, i: number) => String(i);

function RepairButton({ rec }: { rec: IssueRecommendation }) {
  const offer = repairOffer(rec.repair_action);
  if (!offer) return null;
  return (
    <ActionButton action={offer.action} icon={offer.label === 'Repair' ? <Wrench aria-hidden /> : undefined}>
      {offer.label}
    </ActionButton>
  );
}

export function ProblemsTab() {
  const issues = useModuleQuery('logs.issues', null, { live: true, refresh: 120 });
  const recs = useModuleQuery('logs.recommendations');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={issues} empty={(d) => !Array.isArray(d?.issues) || d.issues.length === 0} emptyText="No problems detected in logs.">
        {(d) => <DataTable columns={ISSUE_COLUMNS} rows={d.issues} rowKey={position} search={false} />}
      </QueryView>
      <SectionCard title="Troubleshooting recommendations & repairs" description="Repairs run only after preview and approval">
        <QueryView q={recs} emptyText="No recommendations.">
          {(rows) => <DataTable columns={REC_COLUMNS} rows={rows} rowKey={position} search={false} actions={(r) => <RepairButton rec={r} />} />}
        </QueryView>
      </SectionCard>
    </div>
  );
}
