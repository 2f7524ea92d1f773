import * as React from 'react';
import { ExternalLink, FileDiff, Search } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Details, DetailsSummary } from '@/components/ui/details';
import { EmptyState } from '@/components/ui/empty-state';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import type { CheckRecord, QueryArgs, SettingsPanel } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { compareHeading, filterPanels, gsettingsText, orderPanels, textScaleText } from './settings';

export function PanelsTab() {
  const panels = useModuleQuery('settings.panels');
  const [search, setSearch] = React.useState('');
  return (
    <QueryView<SettingsPanel[] | null> q={panels}>
      {(list) => {
        const shown = filterPanels(orderPanels(list ?? []), search);
        return (
          <div className="flex flex-col gap-4">
            <div className="relative w-full sm:w-[24rem]">
              <Search aria-hidden className="pointer-events-none absolute left-3.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
              <Input
                aria-label="Search settings"
                placeholder="Search settings (e.g. wifi, sleep, time)…"
                className="pl-10"
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
            </div>
            {shown.length === 0 ? (
              <EmptyState compact icon={Search} title="No matching settings panel" description="Try another word, such as display, sound or privacy." />
            ) : (
              <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 xl:grid-cols-3">
                {shown.map((p) => (
                  <div key={p.id} className="surface flex flex-col gap-2 p-4">
                    <div className="font-semibold">{textOf(p.name) || p.id}</div>
                    <p className="line-clamp-2 flex-1 text-xs text-muted-foreground">{textOf(p.comment)}</p>
                    <div>
                      <ActionButton action={{ kind: 'open_settings_panel', panel: p.id }} icon={<ExternalLink aria-hidden />}>
                        Open
                      </ActionButton>
                    </div>
                  </div>
                ))}
              </div>
            )}
            <p className="text-xs text-muted-foreground">
              These open the matching page of Ubuntu&apos;s own Settings app. Display, network, sound, privacy, power, date & time, regional and other settings
              you change there take effect immediately.
            </p>
          </div>
        );
      }}
    </QueryView>
  );
}

const RESULT_VARIANT: Record<string, 'success' | 'destructive' | 'warning' | 'secondary'> = {
  pass: 'success',
  fail: 'destructive',
  warn: 'warning',
  info: 'secondary',
};

export function ValidationTab() {
  const v = useModuleQuery('settings.validation');
  return (
    <QueryView q={v} empty={() => false}>
      {(d) => {
        const checks = Array.isArray(d.checks) ? d.checks : [];
        return (
          <div className="flex flex-col gap-3">
            <div className="flex flex-wrap gap-2">
              <Badge variant={d.failed > 0 ? 'destructive' : 'success'}>{`${d.failed} failed`}</Badge>
              <Badge variant={d.warnings > 0 ? 'warning' : 'secondary'}>{`${d.warnings} warnings`}</Badge>
              <Badge variant="outline">{`${checks.length} checks`}</Badge>
            </div>
            <DataTable<CheckRecord>
              rows={checks}
              search={false}
              rowKey={(c) => c.id}
              columns={[
                { key: 'check', label: 'Configuration' },
                {
                  key: 'status',
                  label: 'Result',
                  render: (c) => <Badge variant={Object.hasOwn(RESULT_VARIANT, c.status) ? RESULT_VARIANT[c.status] : 'outline'}>{c.status}</Badge>,
                },
                { key: 'detail', label: 'Detail' },
                { key: 'fix', label: 'How to fix', className: 'text-muted-foreground' },
              ]}
            />
            {d.note && <p className="text-xs text-muted-foreground">{d.note}</p>}
          </div>
        );
      }}
    </QueryView>
  );
}

export function DesktopTab() {
  const desk = useModuleQuery('settings.desktop');
  return (
    <QueryView q={desk} empty={() => false}>
      {(d) => (
        <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
          <SectionCard title="Desktop session">
            <KeyValueGrid
              cols={1}
              fields={[
                ['Desktop', d.desktop],
                ['Session', d.session],
                ['Display server', d.type],
                ['GNOME Shell', d.gnome_shell],
                ['Animations', d.animations],
                ['Enabled extensions', d.extensions],
              ]}
            />
          </SectionCard>
          <SectionCard title="Display manager">
            <KeyValueGrid
              cols={1}
              fields={[
                ['Display manager', d.display_manager],
                ['Unit', d.display_manager_unit],
                ['Wayland enabled in GDM', d.gdm_wayland],
                ['Automatic login', d.autologin],
              ]}
            />
          </SectionCard>
          <SectionCard title="Appearance">
            <KeyValueGrid
              cols={1}
              fields={[
                ['Accent colour', d.theme?.accent],
                ['Colour scheme', gsettingsText(d.theme?.color_scheme)],
                ['Font', gsettingsText(d.theme?.font)],
                ['GTK theme', gsettingsText(d.theme?.gtk)],
                ['Icon theme', gsettingsText(d.theme?.icons)],
                ['Text size', textScaleText(d.theme?.text_scaling)],
              ]}
            />
          </SectionCard>
          <SectionCard title="Accessibility">
            <KeyValueGrid
              cols={1}
              fields={[
                ['High contrast', d.accessibility?.high_contrast],
                ['Large text', textScaleText(d.accessibility?.large_text, true)],
                ['Screen reader', d.accessibility?.screen_reader],
              ]}
            />
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}

// The snapshot query takes no arguments; the counter only makes each press a new request.
const nonce = (n: number) => ({ n }) as unknown as QueryArgs<'settings.config_snapshot'>;

export function SnapshotsTab() {
  const [counter, setCounter] = React.useState(0);
  const [from, setFrom] = React.useState('');
  const [to, setTo] = React.useState('current');
  const snapshot = useModuleQuery('settings.config_snapshot', nonce(counter), { enabled: counter > 0, refresh: false, staleTime: Infinity });
  const list = useModuleQuery('settings.config_snapshots');
  const compare = useModuleQuery('settings.config_compare', { a: from, b: to }, { enabled: from !== '' });
  const refetchList = list.refetch;
  const savedId = snapshot.data?.id;

  // A new snapshot shows in the drop-downs as soon as it is saved.
  React.useEffect(() => {
    if (savedId) void refetchList();
  }, [savedId, refetchList]);

  const ids = Array.isArray(list.data) ? list.data : [];
  return (
    <div className="flex flex-col gap-4">
      <StatusPanel>
        A configuration snapshot records key /etc files, repositories, sysctl/systemd/GRUB settings and your desktop settings (dconf) with secrets masked.
        Compare snapshots to see exactly what changed.
      </StatusPanel>
      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" loading={snapshot.isFetching} onClick={() => setCounter((c) => c + 1)}>
          {snapshot.isFetching ? 'Saving…' : 'Take snapshot now'}
        </Button>
        <QueryView q={list} empty={() => false}>
          {() => (
            <div className="flex flex-wrap items-center gap-2">
              <Select aria-label="Snapshot A" value={from} onChange={(e) => setFrom(e.target.value)}>
                <option value="">Compare snapshot…</option>
                {ids.map((id) => (
                  <option key={id} value={id}>
                    {id}
                  </option>
                ))}
              </Select>
              <Select aria-label="Snapshot B" value={to} onChange={(e) => setTo(e.target.value)}>
                <option value="current">current state</option>
                {ids.map((id) => (
                  <option key={id} value={id}>
                    {id}
                  </option>
                ))}
              </Select>
            </div>
          )}
        </QueryView>
      </div>
      {snapshot.isError && snapshot.error && <StatusPanel status="error" title={snapshot.error.message} />}
      {snapshot.data && <p className="text-[13px]">{`Saved snapshot ${snapshot.data.id} (${textOf(snapshot.data.files)} files).`}</p>}
      {from === '' ? (
        <EmptyState
          compact
          icon={FileDiff}
          title="No comparison selected"
          description="Take a snapshot, then choose one to compare with the current state or another snapshot."
        />
      ) : (
        <QueryView q={compare} empty={() => false}>
          {(c) => {
            const changes = Array.isArray(c.changes) ? c.changes : [];
            return (
              <div className="flex flex-col gap-2">
                <p className="text-[13px] font-medium">{compareHeading(c.a, c.b, changes.length)}</p>
                {changes.map((ch, i) => (
                  <Details key={`${ch.file}-${i}`}>
                    <DetailsSummary>
                      <Badge variant={ch.change === 'modified' ? 'warning' : 'secondary'}>{ch.change}</Badge>
                      <span className="font-mono text-xs">{ch.file}</span>
                    </DetailsSummary>
                    {Array.isArray(ch.diff) && <CodeBlock value={ch.diff.join('\n')} />}
                  </Details>
                ))}
                {Array.isArray(c.dconf_diff) && (
                  <Details>
                    <DetailsSummary>Desktop settings (dconf) changes</DetailsSummary>
                    <CodeBlock value={c.dconf_diff.join('\n')} />
                  </Details>
                )}
                <StatusPanel title="Restore">{c.restore}</StatusPanel>
              </div>
            );
          }}
        </QueryView>
      )}
    </div>
  );
}
