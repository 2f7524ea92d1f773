import * as React from 'react';
import { Camera as CameraIcon } from 'lucide-react';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { useModuleQuery } from '@/lib/query';
import type { Camera } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';

const COLUMNS: Column<Camera>[] = [
  { key: 'device', label: 'Device' },
  { key: 'name', label: 'Name' },
  {
    key: 'capture',
    label: 'Video capture',
    text: (c) => (c.capture === true ? 'ok' : 'metadata node'),
    render: (c) => (c.capture === true ? <StatusBadge s="ok" /> : 'metadata node'),
  },
  { key: 'driver', label: 'Driver' },
  { key: 'bus', label: 'Bus' },
  { key: 'openable', label: 'Opens', render: (c) => <StatusBadge s={c.openable === true ? 'pass' : 'fail'} /> },
  { key: 'in_use_by', label: 'In use by' },
];

function stopAll(stream: MediaStream | null): void {
  stream?.getTracks().forEach((t) => t.stop());
}

/** A video-only camera stream in a video element; the camera is released when the preview goes. */
function Preview() {
  const [stream, setStream] = React.useState<MediaStream | null>(null);
  const [error, setError] = React.useState<string | null>(null);
  const video = React.useRef<HTMLVideoElement>(null);
  const live = React.useRef<MediaStream | null>(null);

  React.useEffect(() => {
    if (video.current) video.current.srcObject = stream;
  }, [stream]);

  // Leaving the tab stops the tracks of whatever stream is open then.
  React.useEffect(() => () => stopAll(live.current), []);

  const start = async () => {
    setError(null);
    try {
      const next = await navigator.mediaDevices.getUserMedia({ video: true, audio: false });
      stopAll(live.current);
      live.current = next;
      setStream(next);
    } catch (e) {
      // The name is a getter of DOMException's prototype, not an own member.
      const name = e !== null && typeof e === 'object' ? (e as { name?: unknown }).name : undefined;
      setError(textOf(name) || 'Error');
    }
  };

  const stop = () => {
    stopAll(live.current);
    live.current = null;
    setStream(null);
  };

  return (
    <div className="flex flex-col gap-3">
      {stream ? (
        <>
          <div>
            <Button variant="outline" size="sm" onClick={stop}>
              Stop preview
            </Button>
          </div>
          <video ref={video} autoPlay playsInline muted aria-label="Webcam preview" className="max-h-[18rem] w-auto rounded-xl bg-black" />
        </>
      ) : (
        <div>
          <Button size="sm" onClick={() => void start()}>
            <CameraIcon aria-hidden />
            Live preview test
          </Button>
        </div>
      )}
      {error !== null && (
        <StatusPanel>
          {`Live preview unavailable in this webview (${error}). The device check above verifies the camera opens and supports capture.`}
        </StatusPanel>
      )}
    </div>
  );
}

export function CamerasTab() {
  const q = useModuleQuery('peripherals.cameras', null, { live: true, refresh: 15 });
  return (
    <QueryView q={q}>
      {(d) => {
        // Without any video node the reply is an empty list.
        const found = Array.isArray(d) ? null : d;
        return (
          <div className="flex flex-col gap-4">
            {found?.privacy_disabled && (
              <StatusPanel status="permission_required">Camera access is disabled in GNOME privacy settings.</StatusPanel>
            )}
            <DataTable columns={COLUMNS} rows={found?.cameras ?? []} rowKey={(c) => c.device} search={false} />
            <p className="text-xs text-muted-foreground">{found?.test}</p>
            <Preview />
          </div>
        );
      }}
    </QueryView>
  );
}
