import * as React from 'react';
import { Fan, Thermometer } from 'lucide-react';
import { PrivilegedReadButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { KeyValueGrid, type KeyValueField } from '@/components/ui/values';
import { DASH, formatBytes, formatDateTime, percentTone } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { BoardIdentity, CpuDetails, GpuDetails, HardwareCheck, MemoryModules, SensorsData, ThermalZone } from '@/lib/queries';
import { useUiStore, type UiState } from '@/lib/store';
import { listOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { LiveText } from '@/shared/live';
import { LiveChart, timeSeriesOption } from '@/shared/chart';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { usePainted } from '@/shared/painted';
import {
  CPU_FIELDS,
  cacheSizes,
  coreCells,
  displayRows,
  gpuUtil,
  limitText,
  memoryTail,
  slotSize,
  toolLines,
  vramText,
  type DisplayRow,
} from './hardware';

type Row = Record<string, unknown>;
const byPosition = (_row: unknown, i: number) => String(i);
// The privileged read's rows and the event log's records are not typed replies.
const rowsOf = (v: unknown) => listOf(v) as Row[];

const CPU_GRID: KeyValueField<CpuDetails>[] = [
  ...CPU_FIELDS.map(([label, key]): KeyValueField<CpuDetails> => [label, (d) => d.lscpu[key]]),
  ['L1d / L2 / L3', (d) => cacheSizes(d.lscpu)],
  ['Virtualization', (d) => d.lscpu.Virtualization],
  ['Scaling driver', (d) => d.driver],
  ['Governor', (d) => d.governor],
  ['Microcode', (d) => d.microcode],
];

const VULN_COLUMNS: Column<CpuDetails['vulnerabilities'][number]>[] = [
  { key: 'name', label: 'Vulnerability' },
  { key: 'status', label: 'Status' },
];

export function CpuTab() {
  const q = useModuleQuery('hardware.cpu');
  return <QueryView q={q}>{(cpu) => <CpuDetailsView cpu={cpu} />}</QueryView>;
}

function CpuDetailsView({ cpu }: { cpu: CpuDetails }) {
  // The mitigations table below the fold follows a frame after the card.
  const painted = usePainted();
  return (
    <div className="flex flex-col gap-6">
      <KeyValueGrid data={cpu} fields={CPU_GRID} cols={3} />
      <div className="flex flex-wrap items-center gap-1.5">
        {cpu.features.map((f, i) => (
          <Badge key={`${f}-${i}`} variant="secondary">
            {f}
          </Badge>
        ))}
        <span className="text-xs text-muted-foreground">({cpu.flag_count} CPU flags total)</span>
      </div>
      <CoreClocks replyFreq={cpu.freq_mhz} />
      {painted && (
        <SectionCard title="Security mitigations">
          <DataTable columns={VULN_COLUMNS} rows={cpu.vulnerabilities} rowKey={(r) => r.name} search={false} />
        </SectionCard>
      )}
    </div>
  );
}

const freqOption = (s: UiState) => timeSeriesOption(s.series.slice(-300) as unknown as Row[], [{ name: 'Avg MHz', key: 'freq' }]);
const tempOption = (s: UiState) => timeSeriesOption(s.series.slice(-600) as unknown as Row[], [{ name: 'CPU °C', key: 'temp' }], { area: false });

const cellsOf = (s: UiState, replyFreq: readonly number[]) => coreCells(s.metrics?.freq_mhz, s.metrics?.per_core, replyFreq);

/** A core's cell: its clock and load follow the live samples by themselves. */
function CoreCell({ i, replyFreq }: { i: number; replyFreq: readonly number[] }) {
  const mhz = React.useCallback((s: UiState) => `${cellsOf(s, replyFreq)[i]?.mhz ?? DASH} MHz`, [i, replyFreq]);
  const load = React.useCallback((s: UiState) => cellsOf(s, replyFreq)[i]?.load ?? DASH, [i, replyFreq]);
  return (
    <div className="inset-panel px-3 py-2 text-xs">
      <div className="text-muted-foreground">CPU {i}</div>
      <LiveText className="block font-semibold tabular-nums" text={mhz} />
      <LiveText className="block tabular-nums text-muted-foreground" text={load} />
    </div>
  );
}

function CoreClocks({ replyFreq }: { replyFreq: readonly number[] }) {
  // The grid renders when the number of cores changes; a sample rewrites the cells' figures alone.
  const count = useUiStore((s) => cellsOf(s, replyFreq).length);
  return (
    <SectionCard title="Live clock speed per core">
      <div className="grid grid-cols-4 gap-2 md:grid-cols-8">
        {Array.from({ length: count }, (_v, i) => (
          <CoreCell key={i} i={i} replyFreq={replyFreq} />
        ))}
      </div>
      <LiveChart option={freqOption} height={200} ariaLabel="CPU frequency history" className="mt-4" />
    </SectionCard>
  );
}

const MODULE_COLUMNS: Column<MemoryModules['modules'][number]>[] = [
  { key: 'locator', label: 'Slot' },
  { key: 'size', label: 'Size', render: (r) => slotSize(r.size), sortValue: (r) => Number(r.size) },
  { key: 'type', label: 'Type' },
  { key: 'speed_mts', label: 'Speed (MT/s)' },
  { key: 'configured_speed_mts', label: 'Configured' },
  { key: 'form_factor', label: 'Form factor' },
  { key: 'manufacturer', label: 'Manufacturer' },
  { key: 'part_number', label: 'Part number' },
  { key: 'rank', label: 'Rank' },
];

const DMIDECODE_COLUMNS: Column<Row>[] = [
  { key: 'locator', label: 'Slot' },
  { key: 'size', label: 'Size' },
  { key: 'type', label: 'Type' },
  { key: 'speed', label: 'Speed' },
  { key: 'configured_memory_speed', label: 'Configured' },
  { key: 'manufacturer', label: 'Maker' },
  { key: 'part_number', label: 'Part' },
  { key: 'configured_voltage', label: 'Voltage' },
];

export function MemoryTab() {
  const q = useModuleQuery('hardware.memory');
  return (
    <div className="flex flex-col gap-4">
      <QueryView q={q} empty={() => false}>
        {(mem) => (
          <div className="flex flex-col gap-4">
            <p className="text-[13px]">
              Total usable RAM: <b>{formatBytes(mem.total_bytes)}</b>
              {memoryTail(mem)}
            </p>
            <DataTable columns={MODULE_COLUMNS} rows={mem.modules} rowKey={byPosition} search={false} />
          </div>
        )}
      </QueryView>
      <div>
        <PrivilegedReadButton
          what="dmidecode_memory"
          label="Full details (dmidecode, admin)"
          render={(data) => <DataTable columns={DMIDECODE_COLUMNS} rows={rowsOf(data)} rowKey={byPosition} search={false} />}
        />
      </div>
    </div>
  );
}

function withFirmware(b: Pick<BoardIdentity, 'bios' | 'firmware_mode' | 'secure_boot'>): Row {
  return { ...b.bios, mode: b.firmware_mode, secure_boot: b.secure_boot.state };
}

export function BoardTab() {
  const q = useModuleQuery('hardware.board');
  return (
    <QueryView q={q}>
      {(b) => (
        <div className="grid gap-4 lg:grid-cols-3">
          <SectionCard title="System">
            <KeyValueGrid data={b.system as Row} cols={1} />
          </SectionCard>
          <SectionCard title="Motherboard">
            <KeyValueGrid data={b.board as Row} cols={1} />
          </SectionCard>
          <SectionCard title="BIOS / UEFI">
            <KeyValueGrid data={withFirmware(b)} cols={1} />
          </SectionCard>
          <p className="text-xs text-muted-foreground lg:col-span-3">{b.serials}</p>
        </div>
      )}
    </QueryView>
  );
}

const ADAPTER_COLUMNS: Column<GpuDetails['adapters'][number]>[] = [
  { key: 'device', label: 'GPU' },
  { key: 'vendor', label: 'Vendor' },
  { key: 'driver', label: 'Driver' },
  { key: 'modules', label: 'Modules' },
  { key: 'slot', label: 'PCI slot' },
];

const LIVE_COLUMNS: Column<GpuDetails['live'][number]>[] = [
  { key: 'card', label: 'Card' },
  { key: 'driver', label: 'Driver' },
  { key: 'util', label: 'Utilisation', render: gpuUtil },
  { key: 'freq_mhz', label: 'Clock MHz' },
  { key: 'vram_used', label: 'VRAM used', render: vramText },
  { key: 'temp', label: 'Temp' },
];

const DISPLAY_COLUMNS: Column<DisplayRow>[] = [
  { key: 'connector', label: 'Connector' },
  { key: 'monitor', label: 'Monitor' },
  { key: 'mode', label: 'Current mode' },
  { key: 'modes', label: 'Supported modes' },
  { key: 'builtin', label: 'Built-in' },
];

export function GpuTab() {
  const gpu = useModuleQuery('hardware.gpu', null, { live: true, refresh: 5 });
  const displays = useModuleQuery('peripherals.displays');
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={gpu} empty={() => false}>
        {(g) => {
          const notes = g.note;
          return (
            <div className="flex flex-col gap-4">
              <DataTable columns={ADAPTER_COLUMNS} rows={g.adapters} rowKey={(r) => r.slot} search={false} />
              <DataTable columns={LIVE_COLUMNS} rows={g.live} rowKey={(r) => r.card} search={false} />
              {notes !== '' && <StatusPanel>{notes}</StatusPanel>}
              <KeyValueGrid
                cols={1}
                fields={[
                  ['OpenGL', toolLines(g.opengl, 'glxinfo not installed (mesa-utils)')],
                  ['Vulkan', toolLines(g.vulkan, 'vulkaninfo not installed (vulkan-tools)')],
                ]}
              />
            </div>
          );
        }}
      </QueryView>
      <SectionCard title="Displays & capabilities">
        <QueryView q={displays} empty={() => false}>
          {(d) => <DataTable columns={DISPLAY_COLUMNS} rows={displayRows(d)} rowKey={(r) => r.connector} search={false} />}
        </QueryView>
      </SectionCard>
    </div>
  );
}

const TEMP_COLUMNS: Column<SensorsData['temperatures'][number]>[] = [
  { key: 'chip', label: 'Chip' },
  { key: 'label', label: 'Sensor' },
  {
    key: 'celsius',
    label: 'Temperature',
    render: (r) => <span className={percentTone(r.celsius)}>{r.celsius}°C</span>,
  },
  { key: 'max', label: 'High', render: (r) => limitText(r.max) },
  { key: 'crit', label: 'Critical', render: (r) => limitText(r.crit) },
];

const FAN_COLUMNS: Column<SensorsData['fans'][number]>[] = [
  { key: 'chip', label: 'Chip' },
  { key: 'label', label: 'Fan' },
  { key: 'rpm', label: 'Speed', render: (r) => `${r.rpm} RPM` },
];

const ZONE_COLUMNS: Column<ThermalZone>[] = [
  { key: 'zone', label: 'Zone' },
  { key: 'type', label: 'Type' },
  { key: 'celsius', label: '°C' },
];

export function SensorsTab() {
  const q = useModuleQuery('hardware.sensors', null, { live: true, refresh: 5 });
  // The history band only once there is a reading to draw: an empty band with a bare axis says nothing.
  const hasTemp = useUiStore((st) => st.series.some((p) => p.temp !== null));
  return (
    <div className="flex flex-col gap-6">
      {hasTemp && <LiveChart option={tempOption} height={200} ariaLabel="CPU temperature history" />}
      <QueryView
        q={q}
        // Nothing at all to read: the reply's reason (or this text) alone, without a panel per empty list.
        empty={(s) => s.temperatures.length === 0 && s.fans.length === 0 && s.thermal_zones.length === 0}
        emptyText="This machine exposes no temperature or fan sensors to the system (common in virtual machines)."
      >
        {(s) => {
          const temps = s.temperatures;
          const fans = s.fans;
          const zones = s.thermal_zones;
          const lmSensors = !s.lm_sensors_installed && (
            <StatusPanel status="missing_dependency">
              lm-sensors not installed (sudo apt install lm-sensors) — kernel hwmon data is shown.
            </StatusPanel>
          );
          return (
            <div className="flex flex-col gap-4">
              <SectionCard
                title={
                  <>
                    <Thermometer aria-hidden className="size-4" />
                    Temperatures
                  </>
                }
              >
                {temps.length > 0 ? (
                  <DataTable columns={TEMP_COLUMNS} rows={temps} rowKey={byPosition} search={false} />
                ) : (
                  <StatusPanel status="unsupported">No temperature sensors are exposed by this hardware/driver.</StatusPanel>
                )}
              </SectionCard>
              <SectionCard
                title={
                  <>
                    <Fan aria-hidden className="size-4" />
                    Fans
                  </>
                }
              >
                {fans.length > 0 ? (
                  <DataTable columns={FAN_COLUMNS} rows={fans} rowKey={byPosition} search={false} />
                ) : (
                  <StatusPanel status="unsupported">No fan speed sensors are exposed by this hardware/driver.</StatusPanel>
                )}
              </SectionCard>
              <SectionCard title="Thermal zones">
                {zones.length > 0 ? (
                  <DataTable columns={ZONE_COLUMNS} rows={zones} rowKey={(r) => r.zone} search={false} />
                ) : (
                  <StatusPanel status="unsupported">The kernel reports no thermal zones on this machine.</StatusPanel>
                )}
              </SectionCard>
              {lmSensors}
            </div>
          );
        }}
      </QueryView>
    </div>
  );
}

const EVENT_COLUMNS: Column<Row>[] = [
  { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
  { key: 'event', label: 'Event', render: (r) => <StatusBadge s={r.event === 'connected' ? 'connected' : 'inactive'} /> },
  { key: 'device', label: 'Device' },
];

export function EventsTab() {
  const q = useModuleQuery('hardware.events', null, { live: true, refresh: 15 });
  return (
    <QueryView q={q} emptyText="No device connection events recorded yet (recorded while the app or agent runs).">
      {(events) => <DataTable columns={EVENT_COLUMNS} rows={rowsOf(events)} rowKey={byPosition} />}
    </QueryView>
  );
}

const CHECK_COLUMNS: Column<HardwareCheck>[] = [
  { key: 'check', label: 'Check' },
  { key: 'status', label: 'Result', render: (r) => <StatusBadge s={r.status} /> },
  { key: 'detail', label: 'Detail' },
];

export function DiagnosticsTab() {
  const q = useModuleQuery('hardware.diagnostics', null, { refresh: false });
  return (
    <QueryView q={q} empty={(d) => d.checks.length === 0}>
      {(d) => <DataTable columns={CHECK_COLUMNS} rows={d.checks} rowKey={(r) => r.check} search={false} />}
    </QueryView>
  );
}
