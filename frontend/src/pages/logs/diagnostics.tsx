import * as React from 'react';
import { Clipboard, Download } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Select } from '@/components/ui/select';
import { CodeBlock } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { FolderPicker, StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { notify } from '@/shared/notify';
import { SectionCard } from '@/shared/page-header';
import { compareRuns, DIAG_AREAS, diagAreas, resultsOf, runLabel, runsOf, type CompareRow, type DiagCheck } from './logs-model';

const CHECK_COLUMNS: Column<DiagCheck>[] = [
  { key: 'check', label: 'Check' },
  { key: 'status', label: 'Result', render: (c) => <StatusBadge s={c.status} /> },
  { key: 'detail', label: 'Detail' },
];

/** A diagnostic task's output: each area's checks, or its value as it came. */
export function DiagnosticResult({ output }: { output: unknown }) {
  const areas = diagAreas(resultsOf(output));
  return (
    <div className="flex flex-col gap-4">
      {areas.map((a) => (
        <div key={a.area} className="flex flex-col gap-2">
          <b>{a.title}</b>
          {a.checks ? (
            <DataTable columns={CHECK_COLUMNS} rows={a.checks} rowKey={(c) => c.check} search={false} dense />
          ) : (
            <CodeBlock value={a.value} className="max-h-64" />
          )}
          {a.note && <p className="text-xs text-muted-foreground">{a.note}</p>}
        </div>
      ))}
    </div>
  );
}

const renderDiagnostic = (output: unknown) => <DiagnosticResult output={output} />;

const COMPARE_COLUMNS: Column<CompareRow>[] = [
  { key: 'key', label: 'Check' },
  { key: 'before', label: 'Before', render: (r) => <StatusBadge s={r.before} /> },
  { key: 'after', label: 'After', render: (r) => <StatusBadge s={r.after} /> },
  { key: 'changed', label: 'Changed', render: (r) => (r.changed ? <Badge variant="warning">changed</Badge> : null), text: (r) => (r.changed ? 'changed' : '') },
];

function Comparison() {
  const q = useModuleQuery('logs.diag_history');
  const [before, setBefore] = React.useState('');
  const [after, setAfter] = React.useState('');
  return (
    <QueryView q={q} empty={(d) => runsOf(d).length === 0} emptyText="Run diagnostics at least twice to compare.">
      {(d) => {
        const runs = runsOf(d);
        // A run that left the history empties its side.
        const b = runs.find((r) => r.id === before);
        const a = runs.find((r) => r.id === after);
        const options = runs.map((r) => (
          <option key={r.id} value={r.id}>
            {runLabel(r)}
          </option>
        ));
        return (
          <div className="flex flex-col gap-3">
            <div className="flex flex-wrap gap-2">
              <Select aria-label="Before" title="Before" value={b ? before : ''} onChange={(e) => setBefore(e.target.value)}>
                <option value="">Before…</option>
                {options}
              </Select>
              <Select aria-label="After" title="After" value={a ? after : ''} onChange={(e) => setAfter(e.target.value)}>
                <option value="">After…</option>
                {options}
              </Select>
            </div>
            {b && a && <DataTable columns={COMPARE_COLUMNS} rows={compareRuns(b.results, a.results)} rowKey={(r) => r.key} search={false} />}
          </div>
        );
      }}
    </QueryView>
  );
}

function ReportCard() {
  const q = useModuleQuery('logs.report');
  const [folder, setFolder] = React.useState('');
  return (
    <SectionCard title="Diagnostic report & bundle">
      <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
        {(d) => (
          <div className="flex flex-col gap-3">
            <CodeBlock value={d.text} className="max-h-80" />
            <div className="flex flex-wrap items-center gap-2">
              <Button
                variant="outline"
                size="sm"
                onClick={() => {
                  navigator.clipboard?.writeText(String(d.text ?? '')).then(
                    () => notify.success('Report copied'),
                    () => {},
                  );
                }}
              >
                <Clipboard aria-hidden />
                Copy report
              </Button>
            </div>
            <FolderPicker button="Bundle to folder" onSubmit={setFolder} />
            <div>
              <ActionButton action={{ kind: 'diagnostic_bundle', dest: folder }} icon={<Download aria-hidden />} disabled={!folder}>
                {`Create diagnostic bundle in ${folder || '…'}`}
              </ActionButton>
            </div>
          </div>
        )}
      </QueryView>
    </SectionCard>
  );
}

export function DiagnosticsTab() {
  return (
    <div className="flex flex-col gap-6">
      <SectionCard
        title="Run diagnostics"
        description="CPU, memory and network tests use the zorq-diag diagnostics engine; nothing is changed on the system"
      >
        <div className="flex flex-wrap gap-2">
          {DIAG_AREAS.map((area) => (
            <ActionButton key={area} action={{ kind: 'diagnostic', diag: area }} invalidate={['logs.diag_history']} renderResult={renderDiagnostic}>
              {area}
            </ActionButton>
          ))}
          <ActionButton
            action={{ kind: 'diagnostic', diag: 'full' }}
            variant="default"
            invalidate={['logs.diag_history']}
            renderResult={renderDiagnostic}
          >
            Run all
          </ActionButton>
        </div>
      </SectionCard>
      <ReportCard />
      <SectionCard title="Before/after diagnostic comparison">
        <Comparison />
      </SectionCard>
    </div>
  );
}
