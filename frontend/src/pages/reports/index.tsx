import * as React from 'react';
import {
  ChartColumn,
  FileChartColumnIncreasing,
  FileJson,
  FileSpreadsheet,
  FileText,
  GitCompare,
  History,
  Printer,
} from 'lucide-react';
import { ErrorPanel, QueryView, StatusPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { EmptyState } from '@/components/ui/empty-state';
import { Select } from '@/components/ui/select';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { runQuery } from '@/lib/bridge';
import { toAppError, type AppError } from '@/lib/errors';
import { formatBytes, formatDateTime } from '@/lib/format';
import type { HistoryEntry, Report, ReportArgs, ReportExport, ReportKind, SavedReport } from '@/lib/queries';
import { replyData, useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { FolderPicker, StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { PageHeader, SectionCard } from '@/shared/page-header';
import { ReportValueView } from '@/shared/report-value-view';
import { useRequestedReport } from '@/shared/report-request';
import { HISTORY_MODULES, NOT_SECTIONS, PERIOD_KINDS, RANGES, compareRows, toggleSection, type CompareRow } from './reports';

export default function ReportsPage() {
  return (
    <div>
      <PageHeader
        icon={ChartColumn}
        title="Reports, Analytics & History"
        description="Generate, compare and export reports (PDF, CSV, JSON). Missing data is always labelled."
        queries={['reports.history']}
      />
      <Tabs defaultValue="gen">
        <TabsList>
          <TabsTrigger value="gen">
            <FileText aria-hidden />
            Generate & export
          </TabsTrigger>
          <TabsTrigger value="cmp">
            <GitCompare aria-hidden />
            Historical comparison
          </TabsTrigger>
          <TabsTrigger value="hist">
            <History aria-hidden />
            Change history
          </TabsTrigger>
        </TabsList>
        <TabsContent value="gen">
          <GenerateTab />
        </TabsContent>
        <TabsContent value="cmp">
          <CompareTab />
        </TabsContent>
        <TabsContent value="hist">
          <HistoryTab />
        </TabsContent>
      </Tabs>
    </div>
  );
}

// The list boxes are memoised: a list box draws its whole option list on every
// render, and the report's reply re-renders the tab around them.
const RangeSelect = React.memo(function RangeSelect({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return (
    <Select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      {RANGES.map((r) => (
        <option key={r} value={r}>
          {r}
        </option>
      ))}
    </Select>
  );
});

const KindSelect = React.memo(function KindSelect({ kinds, value, onChange }: { kinds: ReportKind[]; value: string; onChange: (v: string) => void }) {
  return (
    <Select aria-label="Report type" value={value} onChange={(e) => onChange(e.target.value)}>
      {kinds.map((k) => (
        <option key={k.kind} value={k.kind}>
          {k.name}
        </option>
      ))}
    </Select>
  );
});

const NO_KINDS: ReportKind[] = [];

type Request = Required<Pick<ReportArgs, 'kind' | 'range' | 'sections' | 'n'>>;

function GenerateTab() {
  const catalogue = useModuleQuery('reports.list');
  const [kind, setKind] = React.useState('weekly');
  // Another page's report button (Developer Toolkit → Environment report) picks the kind.
  useRequestedReport(setKind);
  const [range, setRange] = React.useState('7d');
  const [sections, setSections] = React.useState<string[]>([]);
  const [request, setRequest] = React.useState<Request | null>(null);
  const [folder, setFolder] = React.useState('');
  const [exported, setExported] = React.useState<ReportExport | null>(null);
  const [exportError, setExportError] = React.useState<AppError | null>(null);
  const report = useModuleQuery('reports.generate', request, { enabled: request !== null, refresh: false, staleTime: Infinity });
  const kinds = Array.isArray(catalogue.data) ? catalogue.data : NO_KINDS;

  const exportAs = async (format: 'json' | 'csv' | 'pdf') => {
    if (!request || folder === '') return;
    setExportError(null);
    try {
      const reply = await runQuery('reports.export', { ...request, format, dest: folder });
      const data = replyData(reply) as ReportExport;
      setExported(data);
      useUiStore.getState().toast({ title: 'Report exported', body: data?.path });
    } catch (e) {
      setExportError(toAppError(e));
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <KindSelect kinds={kinds} value={kind} onChange={setKind} />
        {PERIOD_KINDS.has(kind) && <RangeSelect label="Time range" value={range} onChange={setRange} />}
        <Button size="sm" loading={report.isFetching} onClick={() => setRequest({ kind, range, sections, n: Date.now() })}>
          <ChartColumn aria-hidden />
          Generate
        </Button>
      </div>
      {kind === 'custom' && (
        <div className="flex flex-wrap gap-x-5 gap-y-2 rounded-2xl border border-border p-4">
          {kinds
            .filter((k) => !NOT_SECTIONS.has(k.kind))
            .map((k) => (
              <div key={k.kind} className="flex items-center gap-2 text-[13px]">
                <Checkbox
                  id={`section-${k.kind}`}
                  checked={sections.includes(k.kind)}
                  onCheckedChange={(on) => setSections((s) => toggleSection(s, k.kind, on))}
                />
                <label htmlFor={`section-${k.kind}`}>{k.name}</label>
              </div>
            ))}
        </div>
      )}
      {request === null ? (
        <EmptyState
          icon={FileChartColumnIncreasing}
          title="Generate a report"
          description="Choose a report type above and press Generate. You can then export it as PDF, CSV or JSON — missing data is always labelled, never shown as zero."
        />
      ) : (
        <QueryView<Report> q={report} empty={() => false}>
          {(r) => (
            <div className="flex flex-col gap-3">
              <div className="no-print flex flex-wrap items-center gap-2 rounded-2xl border border-border p-3 text-[13px]">
                <span>
                  <b>{r.title}</b>
                  {` · ${r.host} · generated ${formatDateTime(r.generated)}`}
                </span>
                <span className="flex-1" />
                <FolderPicker button="Export folder" label="Export to folder" onSubmit={setFolder} />
                <Button size="sm" variant="outline" disabled={folder === ''} onClick={() => void exportAs('json')}>
                  <FileJson aria-hidden />
                  JSON
                </Button>
                <Button size="sm" variant="outline" disabled={folder === ''} onClick={() => void exportAs('csv')}>
                  <FileSpreadsheet aria-hidden />
                  CSV
                </Button>
                <Button size="sm" variant="outline" disabled={folder === ''} onClick={() => void exportAs('pdf')}>
                  <FileText aria-hidden />
                  PDF
                </Button>
                <Button size="sm" variant="outline" onClick={() => window.print()}>
                  <Printer aria-hidden />
                  Print / Save as PDF
                </Button>
              </div>
              {exportError && <ErrorPanel error={exportError} />}
              {exported && <StatusPanel title={`Saved: ${exported.path}`}>{exported.note || undefined}</StatusPanel>}
              {Array.isArray(r.unavailable) && r.unavailable.length > 0 && (
                <StatusPanel title="Unavailable or incomplete data">{r.unavailable.join(' · ')}</StatusPanel>
              )}
              <ReportValueView value={r.sections} depth={0} />
            </div>
          )}
        </QueryView>
      )}
    </div>
  );
}

function CompareTab() {
  const [a, setA] = React.useState('7d');
  const [b, setB] = React.useState('30d');
  const [go, setGo] = React.useState(0);
  const opts = { enabled: go > 0, refresh: false as const, staleTime: Infinity };
  const qa = useModuleQuery('reports.generate', { kind: 'performance', range: a, go }, opts);
  const qb = useModuleQuery('reports.generate', { kind: 'performance', range: b, go }, opts);

  let body: React.ReactNode;
  if (go === 0) {
    body = (
      <EmptyState
        icon={GitCompare}
        title="Compare two periods"
        description="Pick two time ranges and press Compare to see average and peak CPU, memory, temperature, disk and network side by side."
      />
    );
  } else if (qa.isLoading || qb.isLoading) {
    body = <QueryView q={qa.isLoading ? qa : qb}>{() => null}</QueryView>;
  } else if (qa.isError || qb.isError) {
    // A failed side is said, never left blank.
    body = <ErrorPanel error={(qa.isError ? qa.error : qb.error) ?? { message: 'The comparison failed' }} onRetry={() => setGo((n) => n + 1)} />;
  } else if (qa.data && qb.data) {
    body = (
      <DataTable<CompareRow>
        rows={compareRows(qa.data, qb.data)}
        search={false}
        rowKey={(r) => r.metric}
        columns={[
          { key: 'metric', label: 'Metric' },
          { key: 'a', label: `Last ${a} (avg / max)` },
          { key: 'b', label: `Last ${b} (avg / max)` },
          { key: 'samples', label: 'Samples' },
        ]}
      />
    );
  }

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <RangeSelect label="Period A" value={a} onChange={setA} />
        <span className="text-[13px] text-muted-foreground">vs</span>
        <RangeSelect label="Period B" value={b} onChange={setB} />
        <Button size="sm" onClick={() => setGo((n) => n + 1)}>
          <GitCompare aria-hidden />
          Compare
        </Button>
      </div>
      {body}
      <p className="text-xs text-muted-foreground">
        Comparisons use recorded per-minute history; periods without recordings are reported as no data.
      </p>
    </div>
  );
}

function HistoryTab() {
  const [module, setModule] = React.useState('');
  const history = useModuleQuery('reports.history', { limit: 1000, module: module === '' ? null : module });
  const saved = useModuleQuery('reports.saved');
  return (
    <div className="flex flex-col gap-4">
      <SectionCard
        title="System change history"
        actions={
          <Select aria-label="Module" value={module} onChange={(e) => setModule(e.target.value)}>
            <option value="">All modules</option>
            {HISTORY_MODULES.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </Select>
        }
      >
        <QueryView<HistoryEntry[]> q={history} emptyText="No changes recorded.">
          {(rows) => (
            <DataTable<HistoryEntry>
              rows={rows}
              rowKey={(r) => r.id}
              columns={[
                { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
                { key: 'module', label: 'Module' },
                { key: 'title', label: 'Change' },
                { key: 'result', label: 'Result', render: (r) => <StatusBadge s={r.result} /> },
                { key: 'verification', label: 'Verification' },
                { key: 'user', label: 'By' },
                { key: 'privileged', label: 'Admin' },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Saved reports">
        <QueryView<SavedReport[]> q={saved} emptyText="No saved reports. Scheduled report automations save here.">
          {(rows) => (
            <DataTable<SavedReport>
              rows={rows}
              search={false}
              rowKey={(r) => r.file}
              columns={[
                { key: 'name', label: 'Report' },
                { key: 'size', label: 'Size', render: (r) => formatBytes(r.size) },
                { key: 'file', label: 'Location', className: 'font-mono text-xs' },
              ]}
            />
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
