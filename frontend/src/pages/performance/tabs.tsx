import * as React from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Bookmark } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { ErrorPanel, QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { EmptyState } from '@/components/ui/empty-state';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { KeyValueGrid } from '@/components/ui/values';
import { runQuery } from '@/lib/bridge';
import { AppError, toAppError } from '@/lib/errors';
import { countOf, formatBytes, formatDateTime, formatRate } from '@/lib/format';
import type {
  BottleneckFinding,
  CompareRow,
  CoreFreqRow,
  CpuBenchmark,
  LeakIndicator,
  MemBenchmark,
  ProcessNetUse,
  ProcessRow,
} from '@/lib/queries';
import { fetchQuery, queryKeyOf, replyData, useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { finiteOrNull, memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { notify } from '@/shared/notify';
import { Chart, timeSeriesOption } from '@/shared/chart';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { changeText, compareValue, HISTORY_RANGES, isRange, khzToMhz, withMemPct, type Range } from './performance';

const byPid = (r: { pid: number }) => String(r.pid);

const CPU_COLUMNS: Column<ProcessRow>[] = [
  { key: 'name', label: 'Process' },
  { key: 'pid', label: 'PID' },
  { key: 'user', label: 'User' },
  { key: 'cpu', label: 'cpu', align: 'right', render: (r) => `${textOf(r.cpu)}%` },
];
const MEM_COLUMNS: Column<ProcessRow>[] = [
  { key: 'name', label: 'Process' },
  { key: 'pid', label: 'PID' },
  { key: 'user', label: 'User' },
  { key: 'mem', label: 'mem', align: 'right', render: (r) => formatBytes(r.mem) },
];
const DISK_COLUMNS: Column<ProcessRow>[] = [
  { key: 'name', label: 'Process' },
  { key: 'pid', label: 'PID' },
  { key: 'user', label: 'User' },
  { key: 'write_bps', label: 'Write', align: 'right', render: (r) => formatRate(r.write_bps) },
  { key: 'read_bps', label: 'Read', align: 'right', render: (r) => formatRate(r.read_bps) },
];
const NET_COLUMNS: Column<ProcessNetUse>[] = [
  { key: 'name', label: 'Process' },
  { key: 'pid', label: 'PID' },
  { key: 'established', label: 'Connections' },
  { key: 'listening', label: 'Listening' },
];

export function TopTab() {
  const q = useModuleQuery('processes.top', null, { live: true, refresh: 3 });
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
          <SectionCard title="Top CPU">
            <DataTable
              columns={CPU_COLUMNS}
              rows={d.cpu as ProcessRow[]}
              rowKey={byPid}
              search={false}
              actions={(r) => <ActionButton action={{ kind: 'process_renice', pid: r.pid, nice: 10 }}>Lower priority</ActionButton>}
            />
          </SectionCard>
          <SectionCard title="Top memory">
            <DataTable columns={MEM_COLUMNS} rows={d.memory as ProcessRow[]} rowKey={byPid} search={false} />
          </SectionCard>
          <SectionCard title="Disk-intensive">
            <DataTable columns={DISK_COLUMNS} rows={d.disk as ProcessRow[]} rowKey={byPid} search={false} />
          </SectionCard>
          <SectionCard title="Network-active (connections)">
            <DataTable columns={NET_COLUMNS} rows={d.network as ProcessNetUse[]} rowKey={byPid} search={false} />
            <p className="mt-2 text-xs text-muted-foreground">
              Per-process bandwidth needs root packet accounting; active connections are shown instead.
            </p>
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

export function HistoryTab() {
  const [range, setRange] = React.useState<Range>('24h');
  const q = useModuleQuery('metrics.history', { range });
  return (
    <div className="flex flex-col gap-4">
      <Select aria-label="Range" value={range} onChange={(e) => isRange(e.target.value) && setRange(e.target.value)} className="self-start">
        {HISTORY_RANGES.map((r) => (
          <option key={r} value={r}>
            {r}
          </option>
        ))}
      </Select>
      <QueryView
        q={q}
        empty={(d) => d.points.length === 0}
        emptyText="No history for this range yet. History is recorded while Zerlap Orvan or its background agent is running."
      >
        {(d) => <HistoryCharts points={d.points} resolution={d.resolution} />}
      </QueryView>
    </div>
  );
}

function HistoryCharts({ points, resolution }: { points: unknown; resolution: string }) {
  const options = React.useMemo(() => {
    const p = withMemPct(points);
    return {
      cpu: timeSeriesOption(p, [{ name: 'CPU %', key: 'cpu' }, { name: 'RAM %', key: 'memPct' }], { yMax: 100 }),
      temp: timeSeriesOption(p, [{ name: 'CPU °C', key: 'temp' }], { area: false }),
      disk: timeSeriesOption(p, [{ name: 'Read', key: 'rd' }, { name: 'Write', key: 'wr' }], { yFmt: formatRate, bytes: true }),
      net: timeSeriesOption(p, [{ name: 'Down', key: 'rx' }, { name: 'Up', key: 'tx' }], { yFmt: formatRate, bytes: true }),
    };
  }, [points]);
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
      <SectionCard title={`CPU / memory (${resolution})`}>
        <Chart option={options.cpu} ariaLabel="CPU and memory history" />
      </SectionCard>
      <SectionCard title="Temperature">
        <Chart option={options.temp} ariaLabel="Temperature history" />
      </SectionCard>
      <SectionCard title="Disk I/O">
        <Chart option={options.disk} ariaLabel="Disk history" />
      </SectionCard>
      <SectionCard title="Network">
        <Chart option={options.net} ariaLabel="Network history" />
      </SectionCard>
    </div>
  );
}

const FINDING_COLUMNS: Column<BottleneckFinding>[] = [
  { key: 'severity', label: 'Severity', render: (r) => <StatusBadge s={r.severity} /> },
  { key: 'area', label: 'Area' },
  { key: 'evidence', label: 'Evidence' },
  { key: 'recommendation', label: 'Recommendation' },
];

const CORE_COLUMNS: Column<CoreFreqRow>[] = [
  { key: 'cpu', label: 'CPU' },
  { key: 'cur_khz', label: 'Current MHz', render: (r) => khzToMhz(r.cur_khz) },
  { key: 'max_khz', label: 'Allowed max', render: (r) => khzToMhz(r.max_khz) },
  { key: 'hw_max_khz', label: 'Hardware max', render: (r) => khzToMhz(r.hw_max_khz) },
  { key: 'governor', label: 'Governor' },
  { key: 'epp', label: 'EPP' },
  { key: 'package_throttle', label: 'Throttle events' },
];

const LEAK_COLUMNS: Column<LeakIndicator>[] = [
  { key: 'name', label: 'Process' },
  { key: 'pid', label: 'PID' },
  { key: 'start_rss', label: 'From', render: (r) => formatBytes(r.start_rss) },
  { key: 'current_rss', label: 'Now', render: (r) => formatBytes(r.current_rss) },
  { key: 'minutes_observed', label: 'Minutes' },
  { key: 'assessment', label: 'Assessment' },
];

export function AnalysisTab() {
  const bottlenecks = useModuleQuery('performance.bottlenecks', null, { live: true, refresh: 10 });
  const throttling = useModuleQuery('performance.throttling');
  const leaks = useModuleQuery('processes.leaks', null, { live: true, refresh: 60 });
  const navigate = useUiStore((s) => s.navigate);
  return (
    <div className="flex flex-col gap-6">
      <SectionCard
        title="Bottleneck detection & recommendations"
        description="Each finding cites the measurement it is based on. Nothing is changed automatically."
      >
        <QueryView q={bottlenecks}>
          {(rows) => (
            <DataTable columns={FINDING_COLUMNS} rows={rows as BottleneckFinding[]} rowKey={(_r, i) => String(i)} search={false} />
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="CPU throttling">
        <QueryView q={throttling}>
          {(d) => (
            <div className="flex flex-col gap-3">
              {d.findings.length > 0 ? (
                d.findings.map((f, i) => <StatusPanel key={i}>{textOf(f)}</StatusPanel>)
              ) : (
                <Badge variant="success" className="self-start">
                  No frequency limits or thermal throttling detected
                </Badge>
              )}
              <KeyValueGrid
                fields={[
                  ['P-state driver mode', textOf(d.pstate)],
                  ['Turbo disabled', textOf(d.no_turbo)],
                ]}
              />
              <DataTable
                columns={CORE_COLUMNS}
                rows={d.cores as CoreFreqRow[]}
                rowKey={(r) => r.cpu}
                search={false}
                dense
              />
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Memory-leak indicators">
        <QueryView q={leaks} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-2">
              <p className="text-xs text-muted-foreground">{`${d.note} Tracking ${textOf(d.tracked)} processes.`}</p>
              <DataTable
                columns={LEAK_COLUMNS}
                rows={d.indicators as LeakIndicator[]}
                rowKey={byPid}
                search={false}
                emptyText="No persistent abnormal memory growth observed."
              />
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="Startup impact & boot analysis">
        <Button variant="outline" size="sm" onClick={() => navigate('services')}>
          Open boot analysis →
        </Button>
      </SectionCard>
    </div>
  );
}

export function CompareTab() {
  const client = useQueryClient();
  const [label, setLabel] = React.useState('Before change');
  const [before, setBefore] = React.useState('');
  const [after, setAfter] = React.useState('now');
  const [markError, setMarkError] = React.useState<AppError | null>(null);
  const [recording, setRecording] = React.useState(false);
  const marks = useModuleQuery('performance.marks');
  const compare = useModuleQuery('performance.compare', { from: before, to: after }, { enabled: before !== '' && after !== '' });

  const record = async () => {
    setRecording(true);
    setMarkError(null);
    try {
      const saved = replyData(await runQuery('performance.mark', { label }));
      await client.invalidateQueries({ queryKey: ['performance.marks'] });
      // The new baseline is what the next comparison starts from.
      const id = textOf(memberOf(saved, 'id'));
      if (id) setBefore(id);
      const samples = finiteOrNull(memberOf(saved, 'samples'));
      notify.success(
        `Baseline recorded: ${textOf(memberOf(saved, 'label')) || label}`,
        `${samples ? `Average of ${countOf(samples, 'sample')}. ` : ''}Make your change, then compare it with “Now”.`,
      );
    } catch (e) {
      setMarkError(toAppError(e));
    } finally {
      setRecording(false);
    }
  };

  const compared = compare.data;
  const failedCompare = compared && 'error' in compared ? textOf(compared.error) : null;
  return (
    <div className="flex flex-col gap-4">
      <StatusPanel>Record a baseline (average of the last ~60 samples), make a change, then compare it with “now” to see the measured effect.</StatusPanel>
      <div className="flex flex-wrap items-center gap-2">
        <Input aria-label="Mark label" value={label} onChange={(e) => setLabel(e.target.value)} className="max-w-xs" />
        <Button onClick={() => void record()} loading={recording}>
          <Bookmark aria-hidden />
          Record baseline
        </Button>
      </div>
      {markError && <ErrorPanel error={markError} />}
      <QueryView q={marks} emptyText="No baselines recorded.">
        {(list) => (
          <div className="flex flex-wrap items-center gap-2">
            <Select aria-label="Before" value={before} onChange={(e) => setBefore(e.target.value)}>
              <option value="">Before…</option>
              {list.map((m, i) => (
                <option key={`${textOf(memberOf(m, 'id'))}-${i}`} value={textOf(memberOf(m, 'id'))}>
                  {`${textOf(memberOf(m, 'label'))} (${formatDateTime(memberOf(m, 'ts'))})`}
                </option>
              ))}
            </Select>
            <span aria-hidden>→</span>
            <Select aria-label="After" value={after} onChange={(e) => setAfter(e.target.value)}>
              <option value="now">Now</option>
              {list.map((m, i) => (
                <option key={`${textOf(memberOf(m, 'id'))}-${i}`} value={textOf(memberOf(m, 'id'))}>
                  {textOf(memberOf(m, 'label'))}
                </option>
              ))}
            </Select>
          </div>
        )}
      </QueryView>
      {before === '' ? (
        <EmptyState title="No comparison selected" description="Choose a baseline in “Before…” to compare it with now or another baseline." />
      ) : failedCompare ? (
        <ErrorPanel error={{ message: failedCompare, code: 'not_found' }} />
      ) : (
        <QueryView q={compare} empty={(d) => d.rows.length === 0}>
          {(d) => {
            const columns: Column<CompareRow>[] = [
              { key: 'metric', label: 'Metric' },
              { key: 'before', label: d.before, render: (r) => compareValue(r.before, r.unit) },
              { key: 'after', label: d.after, render: (r) => compareValue(r.after, r.unit) },
              { key: 'pct', label: 'Change', render: (r) => changeText(r.pct) },
            ];
            return <DataTable columns={columns} rows={d.rows as CompareRow[]} rowKey={(r) => r.metric} search={false} />;
          }}
        </QueryView>
      )}
    </div>
  );
}

/**
 * A benchmark run per press: the counter only makes each press its own cache
 * entry (the handler ignores it), so nothing runs before the first press.
 */
function useBenchmark<T>(name: 'performance.benchmark_cpu' | 'performance.benchmark_mem', key: 'k' | 'm', runs: number) {
  const args = { [key]: runs };
  return useQuery<unknown, AppError, T>({
    queryKey: queryKeyOf(name, args as never),
    queryFn: () => fetchQuery(name, args as never),
    enabled: runs > 0,
    staleTime: 60_000,
    retry: false,
    select: (reply) => memberOf(reply, 'data') as T,
  });
}

function BenchResult<T>({
  q,
  runs,
  blurb,
  children,
}: {
  q: ReturnType<typeof useBenchmark<T>>;
  runs: number;
  blurb: string;
  children: (d: T) => React.ReactNode;
}) {
  if (runs === 0) return <EmptyState compact title="Not run yet" description={blurb} />;
  if (q.isError && q.error) return <ErrorPanel error={q.error} />;
  if (!q.data) return null;
  return <>{children(q.data)}</>;
}

export function BenchTab() {
  const [cpuRuns, setCpuRuns] = React.useState(0);
  const [memRuns, setMemRuns] = React.useState(0);
  const cpu = useBenchmark<CpuBenchmark>('performance.benchmark_cpu', 'k', cpuRuns);
  const mem = useBenchmark<MemBenchmark>('performance.benchmark_mem', 'm', memRuns);
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
      <SectionCard
        title="CPU benchmark"
        actions={
          <Button size="sm" loading={cpu.isFetching} onClick={() => setCpuRuns((n) => n + 1)}>
            {cpu.isFetching ? 'Running…' : 'Run (~3 s)'}
          </Button>
        }
      >
        <BenchResult q={cpu} runs={cpuRuns} blurb="Integer throughput, single- and multi-threaded.">
          {(d) => (
            <>
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Single-thread', `${textOf(d.single_mops)} Mops/s`],
                  ['Multi-thread', `${textOf(d.multi_mops)} Mops/s`],
                  ['Threads', d.threads],
                  ['Scaling', `${textOf(d.scaling)}×`],
                ]}
              />
              <p className="mt-2 text-xs text-muted-foreground">{d.note}</p>
            </>
          )}
        </BenchResult>
      </SectionCard>
      <SectionCard
        title="Memory benchmark"
        actions={
          <Button size="sm" loading={mem.isFetching} onClick={() => setMemRuns((n) => n + 1)}>
            {mem.isFetching ? 'Running…' : 'Run'}
          </Button>
        }
      >
        <BenchResult q={mem} runs={memRuns} blurb="Copy and read bandwidth plus random-access latency.">
          {(d) => (
            <KeyValueGrid
              cols={1}
              fields={[
                ['Copy bandwidth', `${textOf(d.copy_gbps)} GB/s`],
                ['Read bandwidth', `${textOf(d.read_gbps)} GB/s`],
                ['Random access latency', `${textOf(d.latency_ns)} ns`],
              ]}
            />
          )}
        </BenchResult>
      </SectionCard>
      <SectionCard title="Disk benchmark">
        <p className="text-[13px]">Sequential &amp; random I/O test is in Storage → Benchmark.</p>
      </SectionCard>
    </div>
  );
}

export function PowerTab() {
  const q = useModuleQuery('power.profiles');
  return (
    <SectionCard
      title="Power profile"
      description="Performance mode raises clocks and power use; changes are verified by reading the active profile back."
    >
      <QueryView q={q}>
        {(d) => {
          const active = d.active;
          return (
            <div className="flex flex-col gap-3">
              <p className="flex items-center gap-2">
                Active: <Badge>{active}</Badge>
              </p>
              <div className="flex flex-wrap gap-2">
                {d.available.map((p) => (
                  <ActionButton
                    key={p}
                    action={{ kind: 'set_power_profile', profile: p }}
                    invalidate={['power.profiles']}
                    disabled={p === active}
                  >
                    {p}
                  </ActionButton>
                ))}
              </div>
              {d.degraded ? <StatusPanel>{d.degraded}</StatusPanel> : null}
            </div>
          );
        }}
      </QueryView>
    </SectionCard>
  );
}
