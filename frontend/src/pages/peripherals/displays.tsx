import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { FieldLabel, Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { DASH } from '@/lib/format';
import type { DisplayMonitor, DrmConnector, LogicalMonitor, NightLight } from '@/lib/queries';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import {
  ROTATIONS,
  arrangement,
  initialChoices,
  logicalFor,
  modeGroups,
  refreshText,
  resolution,
  rotationLabel,
  scaleOptions,
  type Layout,
} from './peripherals';

const INVALIDATE = ['peripherals.displays'];

function MonitorCard({ monitor, logical }: { monitor: DisplayMonitor; logical: LogicalMonitor | undefined }) {
  // Set once from the reply; later polls do not reset what the user picked.
  const [choice, setChoice] = React.useState(() => initialChoices(monitor, logical));
  const id = React.useId();
  const connector = monitor.connector;
  const current = monitor.current_mode;
  const modes = monitor.modes;
  const name = monitor.display_name || connector;
  const description = `${monitor.vendor} ${monitor.product}${monitor.builtin === true ? ' · built-in' : ''}`;
  const field = (label: string, control: React.ReactNode, suffix: string) => (
    <div>
      <FieldLabel htmlFor={`${id}-${suffix}`}>{label}</FieldLabel>
      {control}
    </div>
  );
  return (
    <SectionCard title={`${name} (${connector})`} description={description}>
      <KeyValueGrid
        cols={3}
        fields={[
          ['Current resolution', current ? resolution(current) : null],
          ['Refresh rate', current ? refreshText(current.refresh) : null],
          ['Scale', logical?.scale],
          ['Rotation', logical === undefined ? null : rotationLabel(logical.transform)],
          ['Primary', logical?.primary],
          ['Supported modes', modes.length],
        ]}
      />
      <div className="mt-4 flex flex-wrap items-end gap-3">
        {field(
          'Mode (resolution @ refresh)',
          <Select id={`${id}-mode`} value={choice.mode} onChange={(e) => setChoice((c) => ({ ...c, mode: e.target.value }))}>
            {modeGroups(modes).map((g) => (
              <optgroup key={g.label} label={g.label}>
                {g.options.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </optgroup>
            ))}
          </Select>,
          'mode',
        )}
        {field(
          'Scale',
          <Select id={`${id}-scale`} value={choice.scale} onChange={(e) => setChoice((c) => ({ ...c, scale: e.target.value }))}>
            {scaleOptions(modes, choice.mode).map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </Select>,
          'scale',
        )}
        {field(
          'Orientation',
          <Select
            id={`${id}-orientation`}
            value={choice.transform}
            onChange={(e) => setChoice((c) => ({ ...c, transform: e.target.value }))}
          >
            {ROTATIONS.map((r) => (
              <option key={r.value} value={r.value}>
                {r.label}
              </option>
            ))}
          </Select>,
          'orientation',
        )}
        <ActionButton
          variant="default"
          invalidate={INVALIDATE}
          action={{
            kind: 'display_apply',
            connector,
            mode_id: choice.mode,
            scale: Number(choice.scale),
            transform: Number(choice.transform),
          }}
        >
          Apply
        </ActionButton>
      </div>
    </SectionCard>
  );
}

const drmModes = (r: DrmConnector) => (r.modes === null ? DASH : r.modes.slice(0, 5).join(', '));

const DRM_COLUMNS: Column<DrmConnector>[] = [
  { key: 'connector', label: 'Connector' },
  { key: 'status', label: 'Status' },
  { key: 'edid_manufacturer', label: 'Maker' },
  { key: 'physical_size_cm', label: 'Size (cm)' },
  { key: 'modes', label: 'Modes', text: drmModes, render: drmModes },
];

function Arrangement({ layout }: { layout: Layout | null }) {
  if (!layout) return <StatusPanel status="unsupported">No layout information is available in this session.</StatusPanel>;
  const { view, margin } = layout;
  const inset = 0.08 * margin;
  return (
    <svg
      role="img"
      aria-label="Monitor arrangement"
      viewBox={`${view.x} ${view.y} ${view.width} ${view.height}`}
      className="max-h-[16rem] w-full"
      preserveAspectRatio="xMidYMid meet"
    >
      {layout.boxes.map((b, i) => {
        const w = Math.max(b.width - 2 * inset, 1);
        const h = Math.max(b.height - 2 * inset, 1);
        const cx = b.x + b.width / 2;
        const cy = b.y + b.height / 2;
        return (
          <g key={i}>
            <rect
              x={b.x + inset}
              y={b.y + inset}
              width={w}
              height={h}
              rx={0.04 * Math.min(w, h)}
              strokeWidth={0.006 * Math.max(w, h)}
              className={b.primary ? 'fill-primary/10 stroke-primary' : 'fill-card stroke-border'}
            />
            <text x={cx} y={cy - 0.04 * b.height} textAnchor="middle" fontSize={0.085 * b.height} fontWeight={600} className="fill-foreground">
              {b.name}
            </text>
            <text x={cx} y={cy + 0.09 * b.height} textAnchor="middle" fontSize={0.065 * b.height} className="fill-muted-foreground">
              {b.caption}
            </text>
          </g>
        );
      })}
    </svg>
  );
}

function NightLightRow({ nl }: { nl: NightLight | null }) {
  const [temp, setTemp] = React.useState('');
  if (nl === null) {
    return <StatusPanel status="unsupported">Night Light is not available in this desktop.</StatusPanel>;
  }
  const { enabled, automatic } = nl;
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[13px]">
        Enabled: <b>{enabled ?? DASH}</b> · temperature {nl.temperature ?? DASH} · automatic schedule {automatic ?? DASH}
      </p>
      <div className="flex flex-wrap items-center gap-2">
        <ActionButton action={{ kind: 'set_gsetting', key: 'night-light', value: enabled === 'true' ? 'false' : 'true' }} invalidate={INVALIDATE}>
          {enabled === 'true' ? 'Turn off' : 'Turn on'}
        </ActionButton>
        <Input className="w-28" placeholder="e.g. 3500" aria-label="Colour temperature (K)" value={temp} onChange={(e) => setTemp(e.target.value)} />
        <ActionButton action={{ kind: 'set_gsetting', key: 'night-light-temp', value: temp }} invalidate={INVALIDATE} disabled={temp === ''}>
          Set temperature
        </ActionButton>
        <ActionButton
          action={{ kind: 'set_gsetting', key: 'night-light-auto', value: automatic === 'true' ? 'false' : 'true' }}
          invalidate={INVALIDATE}
        >
          Toggle sunset schedule
        </ActionButton>
      </div>
    </div>
  );
}

export function DisplaysTab() {
  const q = useModuleQuery('peripherals.displays', null, { live: true, refresh: 30 });
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => {
        const monitors = d.monitors;
        return (
          <div className="flex flex-col gap-6">
            {monitors.map((m) => (
              <MonitorCard key={m.connector} monitor={m} logical={logicalFor(d.logical, m.connector)} />
            ))}
            {monitors.length === 0 && (
              <DataTable
                columns={DRM_COLUMNS}
                rows={d.drm}
                rowKey={(r) => r.connector}
                search={false}
                emptyText="The kernel reports no display connectors (DRM) on this machine."
              />
            )}
            <SectionCard
              title="Multi-monitor arrangement"
              description="Positions as reported by GNOME. Use Settings → Displays to drag monitors into a new arrangement; changes made here keep the current layout."
            >
              <Arrangement layout={arrangement(d.logical, d.monitors)} />
            </SectionCard>
            <SectionCard title="Night light">
              <NightLightRow nl={d.night_light} />
            </SectionCard>
          </div>
        );
      }}
    </QueryView>
  );
}
