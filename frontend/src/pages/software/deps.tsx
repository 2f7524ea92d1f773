import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { CodeBlock } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';

type Row = Record<string, unknown>;

const names = (v: unknown) => listOf(v).map(textOf);
const listText = (list: string[]) => (list.length ? list.join(', ') : 'None');

const FAILED_COLUMNS: Column<Row>[] = [
  { key: 'start', label: 'When' },
  { key: 'command', label: 'Command' },
  { key: 'error', label: 'Error' },
];

function Orphans() {
  const q = useModuleQuery('software.orphans');
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => {
        const auto = names(d.autoremovable);
        const residual = names(d.residual_config);
        const consistent = d.apt_check_ok === true && d.audit === '';
        return (
          <div className="grid gap-6 lg:grid-cols-2">
            <SectionCard
              title={`Unused dependencies (${auto.length})`}
              actions={
                <ActionButton action={{ kind: 'apt_autoremove', purge: false }} disabled={auto.length === 0}>
                  Remove unused
                </ActionButton>
              }
            >
              <p className="text-[13px]">{listText(auto)}</p>
            </SectionCard>
            <SectionCard
              title={`Removed packages with leftover configuration (${residual.length})`}
              actions={
                <ActionButton action={{ kind: 'apt_remove', packages: residual, purge: true }} disabled={residual.length === 0}>
                  Purge leftovers
                </ActionButton>
              }
            >
              <p className="text-[13px]">{listText(residual)}</p>
            </SectionCard>
            <SectionCard title="Orphaned / local packages">
              <p className="text-[13px]">{listText(names(d.obsolete_or_local))}</p>
              {d.note && <p className="mt-2 text-xs text-muted-foreground">{d.note}</p>}
            </SectionCard>
            <SectionCard
              title="Broken dependencies"
              actions={
                <>
                  <ActionButton action={{ kind: 'dpkg_configure' }}>Finish interrupted installs</ActionButton>
                  <ActionButton action={{ kind: 'apt_fix_broken' }}>Repair dependencies</ActionButton>
                </>
              }
            >
              {consistent ? (
                <Badge variant="success">Package database consistent</Badge>
              ) : (
                <CodeBlock value={`${d.audit}${d.apt_check_output}`} />
              )}
            </SectionCard>
          </div>
        );
      }}
    </QueryView>
  );
}

function Failed() {
  const q = useModuleQuery('software.failed');
  return (
    <SectionCard title="Failed installations & recovery">
      <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
        {(d) => {
          const guidance = names(d.guidance).filter(Boolean);
          const failed = d.failed_apt_transactions as Row[];
          return (
            <div className="flex flex-col gap-3">
              {guidance.length === 0 ? (
                <div>
                  <Badge variant="success">No failed installations detected</Badge>
                </div>
              ) : (
                guidance.map((g, i) => (
                  <StatusPanel key={i} status="partial">
                    {g}
                  </StatusPanel>
                ))
              )}
              {d.dpkg_locked === true && (
                <StatusPanel status="permission_required">
                  The package database is locked by another program (another update may be running).
                </StatusPanel>
              )}
              {failed.length > 0 && <DataTable columns={FAILED_COLUMNS} rows={failed} rowKey={(r) => textOf(r.start)} search={false} />}
            </div>
          );
        }}
      </QueryView>
    </SectionCard>
  );
}

export function DepsTab() {
  return (
    <div className="flex flex-col gap-6">
      <Orphans />
      <Failed />
    </div>
  );
}
