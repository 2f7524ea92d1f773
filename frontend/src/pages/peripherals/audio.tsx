import * as React from 'react';
import { Mic, Speaker, Volume2, VolumeX } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import type { AudioDevice } from '@/lib/queries';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { devicesOfKind, percentText, sliderLevel } from './peripherals';

const INVALIDATE = ['peripherals.audio'];

const COLUMNS: Column<AudioDevice>[] = [
  {
    key: 'description',
    label: 'Device',
    render: (d) => (
      <span className="flex flex-wrap items-center gap-1.5">
        {d.description}
        {d.default === true && <Badge variant="default">default</Badge>}
      </span>
    ),
  },
  { key: 'volume', label: 'Volume', render: (d) => percentText(d.volume) },
  { key: 'muted', label: 'Muted', text: (d) => (d.muted === true ? 'muted' : ''), render: (d) => (d.muted === true ? <Badge variant="warning">muted</Badge> : null) },
  { key: 'bus', label: 'Bus' },
  { key: 'form_factor', label: 'Type' },
  { key: 'state', label: 'State' },
];

function DeviceActions({ d, picked, onPick }: { d: AudioDevice; picked: number | undefined; onPick: (v: number) => void }) {
  const level = sliderLevel(picked, d.volume);
  return (
    <div className="flex flex-wrap items-center justify-end gap-1.5">
      {d.default !== true && (
        <ActionButton action={{ kind: 'audio_default', id: d.id }} invalidate={INVALIDATE}>
          Make default
        </ActionButton>
      )}
      <ActionButton
        action={{ kind: 'audio_mute', id: d.id, mute: d.muted !== true }}
        invalidate={INVALIDATE}
        icon={d.muted === true ? <Volume2 aria-hidden /> : <VolumeX aria-hidden />}
      >
        {d.muted === true ? 'Unmute' : 'Mute'}
      </ActionButton>
      <input
        type="range"
        min={0}
        max={150}
        step={1}
        value={level}
        aria-label={`Volume for ${d.description}`}
        className="w-28 accent-primary"
        onChange={(e) => onPick(Number(e.target.value))}
      />
      <ActionButton action={{ kind: 'audio_volume', id: d.id, percent: level }} invalidate={INVALIDATE} disabled={picked === undefined}>
        Set {level}%
      </ActionButton>
    </div>
  );
}

function DeviceTable({ devices, kind, title }: { devices: AudioDevice[]; kind: 'output' | 'input'; title: string }) {
  // Picked levels stay until the tab goes, also after the volume was set.
  const [picked, setPicked] = React.useState<Map<number, number>>(() => new Map());
  return (
    <SectionCard title={title}>
      <DataTable
        columns={COLUMNS}
        rows={devicesOfKind(devices, kind)}
        rowKey={(d) => String(d.id)}
        search={false}
        emptyText={`No ${kind} devices.`}
        actions={(d) => (
          <DeviceActions d={d} picked={picked.get(d.id)} onPick={(v) => setPicked((m) => new Map(m).set(d.id, v))} />
        )}
      />
    </SectionCard>
  );
}

function SpeakerTest() {
  const [request, setRequest] = React.useState<{ channel: string; n: number } | null>(null);
  const q = useModuleQuery(
    'peripherals.speaker_test',
    request ? { channel: request.channel, n: request.n } : null,
    { enabled: request !== null, refresh: false },
  );
  const press = (channel: string) => setRequest({ channel, n: Date.now() });
  return (
    <SectionCard title="Speaker test">
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" size="sm" onClick={() => press('left')}>
          <Speaker aria-hidden />
          Left
        </Button>
        <Button variant="outline" size="sm" onClick={() => press('right')}>
          Right
        </Button>
        <Button size="sm" onClick={() => press('both')}>
          Both
        </Button>
      </div>
      {request && (
        <div className="mt-3">
          <QueryView q={q} empty={() => false}>
            {(r) => (
              <p className="text-[13px]">
                Played: {r.played.join(', ')}. {r.note}
              </p>
            )}
          </QueryView>
        </div>
      )}
    </SectionCard>
  );
}

function MicTest() {
  const [n, setN] = React.useState(0);
  const q = useModuleQuery('peripherals.mic_test', n > 0 ? { n } : null, { enabled: n > 0, refresh: false });
  const busy = n > 0 && q.isFetching;
  return (
    <SectionCard title="Microphone test">
      <Button size="sm" variant="outline" disabled={busy} onClick={() => setN((c) => c + 1)}>
        <Mic aria-hidden />
        {busy ? 'Recording 3 s…' : 'Record 3 s'}
      </Button>
      {n > 0 && (
        <div className="mt-3">
          <QueryView q={q} empty={() => false}>
            {(r) => (
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Peak level', r.peak],
                  ['Average level', `${r.rms_dbfs} dBFS`],
                  ['Result', r.verdict],
                  ['Recording kept', r.recording_kept],
                ]}
              />
            )}
          </QueryView>
        </div>
      )}
    </SectionCard>
  );
}

export function AudioTab() {
  const q = useModuleQuery('peripherals.audio', null, { live: true, refresh: 10 });
  return (
    <div className="flex flex-col gap-6">
      <QueryView q={q} empty={() => false}>
        {(a) => {
          const server = a.server;
          const devices = a.devices as AudioDevice[];
          return (
            <div className="flex flex-col gap-6">
              <KeyValueGrid
                fields={[
                  ['Audio server', server ? `${server.name} ${server.version}` : null],
                  ['PulseAudio compatibility', a.pulse_compat as string | boolean | undefined],
                ]}
              />
              <DeviceTable devices={devices} kind="output" title="Output devices (speakers, headphones)" />
              <DeviceTable devices={devices} kind="input" title="Input devices (microphones)" />
              {/* A test needs a device to play on or record from. */}
              <div className="grid gap-4 lg:grid-cols-2">
                {devicesOfKind(devices, 'output').length > 0 && <SpeakerTest />}
                {devicesOfKind(devices, 'input').length > 0 && <MicTest />}
              </div>
            </div>
          );
        }}
      </QueryView>
    </div>
  );
}
