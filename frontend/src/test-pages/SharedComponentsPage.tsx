// TEST BUILD ONLY: every shared component on one page, for the shell's
// browser checks and the window probe. Built only in the "shelltest" mode.
import * as React from 'react';
import { Cpu, FlaskConical, Gauge } from 'lucide-react';
import { ActionButton, PrivilegedReadButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { Switch } from '@/components/ui/switch';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { confirmDialog, infoDialog } from '@/lib/confirm';
import { formatPercent } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { FolderPicker, StatusBadge, TrashButton } from '@/shared/bits';
import { ChangeHistory } from '@/shared/change-history';
import { Chart, timeSeriesOption } from '@/shared/chart';
import { DataTable } from '@/shared/data-table';
import { notify, runQueryWithToast } from '@/shared/notify';
import { PageHeader, SectionCard, StatTile } from '@/shared/page-header';

const ROWS = Array.from({ length: 250 }, (_, i) => ({
  id: `row-${i}`,
  name: `file ${i + 1}`,
  size: (i * 7919) % 1000,
  status: ['active', 'failed', 'partial', 'degraded'][i % 4],
}));

const FAILED = ROWS.filter((r) => r.status === 'failed');

export default function SharedComponentsPage() {
  const [done, setDone] = React.useState(0);
  const [answer, setAnswer] = React.useState('none');
  const [picked, setPicked] = React.useState('');
  const [on, setOn] = React.useState(false);
  const caps = useModuleQuery('app.capabilities');
  const series = useUiStore((s) => s.series);
  const option = React.useMemo(
    () =>
      timeSeriesOption(series as unknown as Record<string, unknown>[], [{ name: 'CPU', key: 'cpu' }], {
        yMax: 100,
        yFmt: (v) => formatPercent(v),
      }),
    [series],
  );

  return (
    <div className="flex flex-col gap-6">
      <PageHeader icon={FlaskConical} title="Shared components" description="TEST BUILD ONLY" queries={['app.capabilities']} />
      <p className="rounded-xl border border-warning/50 px-4 py-2 text-[13px] font-semibold">TEST BUILD ONLY</p>
      <div className="grid gap-4 sm:grid-cols-3">
        <StatTile label="CPU" value="12%" sub="8 threads" icon={Cpu} />
        <StatTile label="Load" value="0.42" icon={Gauge} tone="text-success" />
        <StatTile label="Status" value={<StatusBadge s="Running" />} />
      </div>
      <SectionCard title="Query view" description="app.capabilities">
        <div data-testid="query-view">
          <QueryView q={caps}>{() => <p>capabilities data</p>}</QueryView>
        </div>
      </SectionCard>
      <SectionCard
        title="Actions"
        actions={
          <>
            <ActionButton
              action={{ kind: 'service', unit: 'cups.service', op: 'restart' }}
              invalidate={['system.overview']}
              onDone={() => setDone((n) => n + 1)}
              renderResult={(out) => <p data-testid="render-result">{JSON.stringify(out)}</p>}
            >
              Run test action
            </ActionButton>
            <TrashButton paths={['/home/ana/a.txt', '/home/ana/b.txt', '/home/ana/c.txt']} invalidate={[]} />
            <PrivilegedReadButton what="ufw_status" />
          </>
        }
      >
        <p data-testid="on-done">onDone calls: {done}</p>
        <div className="mt-3 flex flex-wrap gap-2">
          <Button variant="outline" size="sm" onClick={() => void confirmDialog('Delete this job?').then((a) => setAnswer(String(a)))}>
            Ask
          </Button>
          <Button variant="outline" size="sm" onClick={() => void infoDialog('Notice', 'Line one\nLine two').then((a) => setAnswer(String(a)))}>
            Notice
          </Button>
          <Button variant="outline" size="sm" onClick={() => notify.success('Saved', 'All good')}>
            Toast
          </Button>
          <Button variant="outline" size="sm" onClick={() => void runQueryWithToast('app.save_prefs', { prefs: {} }, { success: 'Preferences saved' })}>
            Save
          </Button>
          <span data-testid="confirm-answer" className="self-center text-[13px]">
            answer: {answer}
          </span>
        </div>
      </SectionCard>
      <SectionCard title="Folder picker">
        <FolderPicker value="" onChange={setPicked} onSubmit={setPicked} />
        <p className="mt-2 text-[13px]" data-testid="picked">
          picked: {picked}
        </p>
      </SectionCard>
      <SectionCard title="Chart">
        <Chart option={option} ariaLabel="CPU usage" />
      </SectionCard>
      <Tabs defaultValue="table">
        <TabsList>
          <TabsTrigger value="table">Table</TabsTrigger>
          <TabsTrigger value="changes">Changes</TabsTrigger>
        </TabsList>
        <TabsContent value="table">
          <DataTable
            rows={on ? FAILED : ROWS}
            selectable
            initialSort={{ key: 'size', dir: 'desc' }}
            columns={[
              { key: 'name', label: 'Name' },
              { key: 'size', label: 'Size', align: 'right' },
              { key: 'status', label: 'Status', render: (r) => <StatusBadge s={r.status} /> },
            ]}
            filters={
              <label className="flex items-center gap-2 text-[13px]">
                <Switch checked={on} onCheckedChange={setOn} aria-label="Only failed" />
                Only failed
              </label>
            }
          />
        </TabsContent>
        <TabsContent value="changes">
          <ChangeHistory
            name="changes.hardware"
            checkName="changes.hardware_check"
            title="Hardware change history"
            description="CPU, memory, internal disks, PCI devices, BIOS and battery are compared with the recorded baseline. Removable USB storage is ignored."
            itemsTitle="Recorded hardware"
          />
        </TabsContent>
      </Tabs>
    </div>
  );
}
