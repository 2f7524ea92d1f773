// Network tests and the troubleshooter: each click is its own request (the
// stamp `n`), so a result is never an answer from the cache.
import * as React from 'react';
import { Activity, LifeBuoy, RefreshCw } from 'lucide-react';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { EmptyState } from '@/components/ui/empty-state';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { StatTile } from '@/shared/page-header';
import { cn } from '@/lib/utils';
import {
  DEFAULT_TEST_HOST,
  diagnosisStatus,
  hopLatency,
  newTestRun,
  RECORD_TYPES,
  testQuery,
  withUnit,
  type TestKind,
  type TestRun,
} from './helpers';

/** What local-only mode blocks on this tab, said before anyone presses a button. */
export const LOCAL_ONLY_NOTE =
  'The connectivity and speed tests are off; ping, traceroute and DNS lookup run only for this computer (localhost, 127.0.0.1) and hosts on its local networks.';

const BUTTONS: { kind: TestKind; label: string; outline?: boolean }[] = [
  { kind: 'ping', label: 'Ping' },
  { kind: 'trace', label: 'Traceroute' },
  { kind: 'dns', label: 'DNS lookup' },
  { kind: 'conn', label: 'Connectivity test', outline: true },
  { kind: 'speed', label: 'Speed test', outline: true },
];

export function TestsTab() {
  const [host, setHost] = React.useState(DEFAULT_TEST_HOST);
  const [recordType, setRecordType] = React.useState('A');
  const [run, setRun] = React.useState<TestRun | null>(null);
  const localOnly = useUiStore((s) => s.prefs?.local_only === true);
  const start = (kind: TestKind) => setRun(newTestRun(kind, host));
  const button = (b: (typeof BUTTONS)[number]) => (
    <Button key={b.kind} variant={b.outline ? 'outline' : 'default'} onClick={() => start(b.kind)}>
      {b.label}
    </Button>
  );
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <Input className="w-64" aria-label="Host" value={host} onChange={(e) => setHost(e.target.value)} />
        {BUTTONS.slice(0, 2).map(button)}
        <Select aria-label="Record type" value={recordType} onChange={(e) => setRecordType(e.target.value)}>
          {RECORD_TYPES.map((t) => (
            <option key={t} value={t}>
              {t}
            </option>
          ))}
        </Select>
        {BUTTONS.slice(2).map(button)}
      </div>
      {localOnly && (
        <StatusPanel status="partial" title="Local-only mode is on">
          {LOCAL_ONLY_NOTE}
        </StatusPanel>
      )}
      {run ? (
        <TestResult run={run} recordType={recordType} />
      ) : (
        <EmptyState
          icon={Activity}
          title="Run a network test"
          description="Enter a host name or IP, then run ping, traceroute or a DNS lookup — or test internet connectivity and speed."
        />
      )}
    </div>
  );
}

function TestResult({ run, recordType }: { run: TestRun; recordType: string }) {
  const q = testQuery(run, recordType);
  switch (q.name) {
    case 'network.ping':
      return <PingResult args={q.args} />;
    case 'network.trace':
      return <TraceResult args={q.args} />;
    case 'network.lookup':
      return <LookupResult args={q.args} />;
    case 'network.connectivity':
      return <ConnectivityResult args={q.args} />;
    case 'network.speedtest':
      return <SpeedResult args={q.args} />;
  }
}

function PingResult({ args }: { args: { host: string; count: number; n: number } }) {
  const q = useModuleQuery('network.ping', args);
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="flex flex-col gap-3">
          <KeyValueGrid
            fields={[
              ['Host', d.host],
              ['Packet loss', withUnit(d.loss_pct, '%', '')],
              ['Min / avg / max', `${textOf(d.min) || '—'} / ${textOf(d.avg) || '—'} / ${textOf(d.max) || '—'} ms`],
              ['Jitter (mdev)', withUnit(d.jitter_mdev, 'ms')],
            ]}
          />
          <CodeBlock value={d.raw} />
        </div>
      )}
    </QueryView>
  );
}

function TraceResult({ args }: { args: { host: string; n: number } }) {
  const q = useModuleQuery('network.trace', args);
  return (
    <QueryView q={q}>
      {(d) => (
        <DataTable
          search={false}
          rows={d.hops as { hop: number; address: string | null; ms: number | null }[]}
          rowKey={(r) => textOf(r.hop)}
          columns={[
            { key: 'hop', label: 'Hop' },
            { key: 'address', label: 'Address' },
            { key: 'ms', label: 'Latency', render: (r) => hopLatency(r.ms) },
          ]}
        />
      )}
    </QueryView>
  );
}

function LookupResult({ args }: { args: { host: string; type: string; n: number } }) {
  const q = useModuleQuery('network.lookup', args);
  return (
    <QueryView q={q}>
      {(d) => {
        const answers = d.answers.map(textOf);
        return (
          <div className="flex flex-col gap-3">
            <KeyValueGrid
              fields={[
                ['Resolver', d.resolver],
                ['Time', withUnit(d.ms, 'ms')],
                ['Success', d.ok ? 'Yes' : 'No'],
              ]}
            />
            <CodeBlock value={answers.length > 0 ? answers.join('\n') : d.error} />
          </div>
        );
      }}
    </QueryView>
  );
}

function ConnectivityResult({ args }: { args: { n: number } }) {
  const q = useModuleQuery('network.connectivity', args);
  return (
    <QueryView q={q}>
      {(d) => (
        <KeyValueGrid
          fields={[
            ['Default gateway', d.gateway],
            ['Gateway reachable', d.gateway_reachable],
            ['DNS works', d.dns_ok],
            ['NetworkManager check', d.nm_connectivity],
            ['HTTP check (status, seconds)', d.http_check],
            ['Internet', d.internet],
          ]}
        />
      )}
    </QueryView>
  );
}

function SpeedResult({ args }: { args: { n: number } }) {
  const q = useModuleQuery('network.speedtest', args);
  return (
    <QueryView q={q}>
      {(d) => (
        <div className="flex flex-col gap-3">
          <div className="grid gap-4 sm:grid-cols-3">
            <StatTile label="Download" value={withUnit(d.download_mbps, 'Mbit/s')} />
            <StatTile label="Upload" value={withUnit(d.upload_mbps, 'Mbit/s')} />
            <StatTile label="Latency" value={withUnit(d.latency_ms, 'ms')} />
          </div>
          <p className="text-xs text-muted-foreground">
            {d.note} Server: {d.server}
          </p>
        </div>
      )}
    </QueryView>
  );
}

export function TroubleshooterTab() {
  const [runs, setRuns] = React.useState(0);
  if (runs === 0) {
    return (
      <EmptyState
        icon={LifeBuoy}
        title="Network troubleshooter"
        description="Checks the adapter, router, DNS and internet step by step and tells you the first thing that fails and how to fix it."
        action={<Button onClick={() => setRuns(1)}>Run troubleshooter</Button>}
      />
    );
  }
  return <TroubleshootResult runs={runs} again={() => setRuns((n) => n + 1)} />;
}

function TroubleshootResult({ runs, again }: { runs: number; again: () => void }) {
  const q = useModuleQuery('network.troubleshoot', { n: runs });
  return (
    <div className="flex flex-col gap-4">
      <div>
        <Button variant="outline" onClick={again}>
          <RefreshCw aria-hidden className={cn(q.isFetching && 'animate-spin')} />
          Run again
        </Button>
      </div>
      <QueryView q={q}>
        {(d) => (
          <div className="flex flex-col gap-3">
            <StatusPanel status={diagnosisStatus(d.diagnosis)} title="Diagnosis">
              {d.diagnosis}
            </StatusPanel>
            <DataTable
              search={false}
              rows={d.steps}
              rowKey={(r) => r.step}
              columns={[
                { key: 'step', label: 'Step' },
                { key: 'pass', label: 'Result', render: (r) => <StatusBadge s={r.pass ? 'pass' : 'fail'} /> },
                { key: 'detail', label: 'Detail' },
                { key: 'fix', label: 'Suggested fix' },
              ]}
            />
          </div>
        )}
      </QueryView>
    </div>
  );
}
