import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { useModuleQuery } from '@/lib/query';
import type { WifiNetwork } from '@/lib/queries';
import { useUiStore } from '@/lib/store';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { StatTile } from '@/shared/page-header';
import { needsPassword, signalTone, wifiConnectAction } from './helpers';

export function WifiTab() {
  const q = useModuleQuery('network.wifi', null, { live: true, refresh: 15 });
  const [target, setTarget] = React.useState<WifiNetwork | null>(null);
  return (
    <QueryView q={q} empty={() => false}>
      {(data) => {
        const on = data.radio === 'enabled';
        const cur = data.current;
        return (
          <div className="flex flex-col gap-4">
            <div className="flex flex-wrap items-center gap-2 text-[13px]">
              Wi-Fi radio: <StatusBadge s={data.radio} />
              <ActionButton action={{ kind: 'wifi_radio', enabled: !on }}>{on ? 'Turn off' : 'Turn on'}</ActionButton>
              <ActionButton action={{ kind: 'wifi_rescan' }} invalidate={['network.wifi']}>
                Scan
              </ActionButton>
            </div>
            {cur && (
              <div className="grid gap-4 sm:grid-cols-2 lg:grid-cols-4">
                <StatTile label="Connected to" value={cur.ssid} />
                <StatTile label="Signal" value={`${textOf(cur.signal)}%`} tone={signalTone(cur.signal)} />
                <StatTile label="Band / channel" value={`${cur.band} · ch ${textOf(cur.channel)}`} sub={cur.freq} />
                <StatTile label="Rate" value={cur.rate} sub={cur.security} />
              </div>
            )}
            <DataTable<WifiNetwork>
              rows={data.networks}
              rowKey={(r) => r.bssid}
              columns={[
                {
                  key: 'ssid',
                  label: 'Network',
                  render: (r) => (
                    <span className="flex items-center gap-2">
                      {r.ssid ? r.ssid : <i className="text-muted-foreground">hidden</i>}
                      {r.in_use && <Badge variant="success">connected</Badge>}
                    </span>
                  ),
                },
                { key: 'signal', label: 'Signal', align: 'right', render: (r) => `${textOf(r.signal)}%` },
                { key: 'band', label: 'Band' },
                { key: 'channel', label: 'Channel' },
                { key: 'rate', label: 'Rate' },
                { key: 'security', label: 'Security' },
                { key: 'bssid', label: 'BSSID', className: 'font-mono text-xs' },
              ]}
              actions={(r) =>
                !r.in_use && r.ssid ? (
                  <Button variant="outline" size="sm" onClick={() => setTarget(r)}>
                    Connect
                  </Button>
                ) : null
              }
            />
            <ConnectDialog network={target} onClose={() => setTarget(null)} />
          </div>
        );
      }}
    </QueryView>
  );
}

function ConnectDialog({ network, onClose }: { network: WifiNetwork | null; onClose: () => void }) {
  const [password, setPassword] = React.useState('');
  const [shown, setShown] = React.useState<WifiNetwork | null>(null);
  // Each opening starts with an empty box.
  if (network !== shown) {
    setShown(network);
    setPassword('');
  }
  const pending = useUiStore((s) => s.pendingAction);
  if (!network) return null;
  const secured = needsPassword(network.security);
  const ssid = network.ssid;
  return (
    // While the action dialog is up this one steps aside, so the two never fight for focus.
    <Dialog open={pending === null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent aria-describedby={undefined}>
        <DialogTitle>Connect to {ssid}</DialogTitle>
        {secured ? (
          <Input
            // The dialog focuses its first field, this box, on opening.
            type="password"
            aria-label="Wi-Fi password"
            placeholder="Wi-Fi password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        ) : (
          <StatusPanel status="partial" title="Open network — traffic is not encrypted." />
        )}
        <p className="text-xs text-muted-foreground">
          The password is passed to NetworkManager on stdin and is never logged or stored by Zerlap Orvan.
        </p>
        <div className="flex justify-end">
          <ActionButton variant="default" size="default" action={wifiConnectAction(ssid, network.security, password)} onDone={onClose}>
            Connect
          </ActionButton>
        </div>
      </DialogContent>
    </Dialog>
  );
}
