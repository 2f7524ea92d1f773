import * as React from 'react';
import { Battery, BatteryCharging, Clock, HeartPulse, Zap } from 'lucide-react';
import { QueryView } from '@/components/query-view';
import { EmptyState } from '@/components/ui/empty-state';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { BatteryRecord } from '@/lib/queries';
import { useUiStore, type UiState } from '@/lib/store';
import { Chart, LiveChart, timeSeriesOption } from '@/shared/chart';
import { SectionCard, StatTile } from '@/shared/page-header';
import { batteryTemperature, batteryTiles, chargeThresholds, degradationRows, withUnit } from './power';

type Row = Record<string, unknown>;

function BatteryCard({ b, onAc }: { b: BatteryRecord; onAc: boolean }) {
  const t = batteryTiles(b);
  return (
    <div className="flex flex-col gap-4" data-battery={b.name}>
      <div className="grid gap-4 sm:grid-cols-2 xl:grid-cols-5">
        <StatTile label="Charge" value={t.charge} icon={Battery} sub={b.capacity_level} />
        <StatTile
          label="Status"
          value={b.status ?? 'Not reported'}
          icon={BatteryCharging}
          sub={onAc ? 'AC adapter connected' : 'On battery'}
        />
        <StatTile
          label="Health"
          value={t.health}
          icon={HeartPulse}
          tone={t.healthLow ? 'text-warning' : undefined}
          sub="full ÷ design capacity"
        />
        <StatTile label={t.rateLabel} value={t.rate} icon={Zap} />
        <StatTile label={t.timeLabel} value={t.time} icon={Clock} />
      </div>
      <SectionCard>
        <KeyValueGrid
          cols={3}
          fields={[
            ['Manufacturer', b.manufacturer],
            ['Model', b.model],
            ['Technology', b.technology],
            ['Design capacity', withUnit(b.energy_design_wh, ' Wh')],
            ['Current full capacity', withUnit(b.energy_full_wh, ' Wh')],
            ['Energy now', withUnit(b.energy_now_wh, ' Wh')],
            ['Voltage', withUnit(b.voltage_v, ' V')],
            ['Cycle count', b.cycle_count],
            ['Temperature', batteryTemperature(b.temperature_c)],
            ['Charge thresholds', chargeThresholds(b)],
          ]}
        />
      </SectionCard>
    </div>
  );
}

const drawPoints = (s: UiState) => s.series.slice(-600) as unknown as Row[];
const drawOption = (s: UiState) => timeSeriesOption(drawPoints(s), [{ name: 'Watts', key: 'batW' }]);

function PowerDraw() {
  // An empty chart reads as a draw of nothing: say why there is no line.
  const drawn = useUiStore((s) => drawPoints(s).some((p) => typeof p.batW === 'number' && Number.isFinite(p.batW)));
  return (
    <SectionCard title="Power draw (live)">
      {drawn ? (
        <LiveChart option={drawOption} height={200} ariaLabel="Battery power draw" />
      ) : (
        <EmptyState compact icon={Zap} title="No power draw reported" description="No battery on this system reports its power draw." />
      )}
    </SectionCard>
  );
}

function BatteryHistory({ battery }: { battery: boolean }) {
  const q = useModuleQuery('power.history');
  return (
    <SectionCard title="Battery history & degradation">
      <QueryView
        q={q}
        empty={(d) => d.points.length === 0}
        emptyText={
          battery
            ? 'Battery history is recorded every 5 minutes by the background recorder.'
            : 'This system has no battery, so there is no battery history to record.'
        }
      >
        {(d) => <HistoryBody points={d.points as Row[]} degradation={d.degradation} />}
      </QueryView>
    </SectionCard>
  );
}

function HistoryBody({ points, degradation }: { points: Row[]; degradation: unknown }) {
  const option = React.useMemo(
    () =>
      timeSeriesOption(
        points,
        [
          { name: 'Charge %', key: 'percent' },
          { name: 'Health %', key: 'health_pct' },
        ],
        { yMax: 100, area: false },
      ),
    [points],
  );
  const rows = degradationRows(degradation);
  return (
    <div className="flex flex-col gap-4">
      <Chart option={option} height={200} ariaLabel="Battery history" />
      {rows && <KeyValueGrid fields={rows} />}
    </div>
  );
}

export function BatteryTab() {
  const q = useModuleQuery('power.battery', null, { live: true, refresh: 15 });
  return (
    <QueryView q={q} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-6">
          {d.batteries.map((b, i) => (
            <BatteryCard key={`${b.name}-${i}`} b={b} onAc={d.on_ac === true} />
          ))}
          <PowerDraw />
          <BatteryHistory battery={d.batteries.length > 0} />
        </div>
      )}
    </QueryView>
  );
}
