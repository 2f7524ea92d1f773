import * as React from 'react';
import { Copy, Download, KeyRound, Plus, Send } from 'lucide-react';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { EmptyState } from '@/components/ui/empty-state';
import { FieldLabel, Input } from '@/components/ui/input';
import { Switch } from '@/components/ui/switch';
import { CodeBlock } from '@/components/ui/values';
import { confirmDialog } from '@/lib/confirm';
import { replyDataJson, saveFile } from '@/lib/download';
import { formatDateTime } from '@/lib/format';
import type { ApiKeyCreated, ApiKeyInfo, ApiStatus, ApiUsageLine } from '@/lib/queries';
import { fetchQuery, replyData, useInvalidate, useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { notify, runQueryWithToast } from '@/shared/notify';
import { SectionCard } from '@/shared/page-header';
import { apiState, httpStatusVariant, keyScopes, revokeTitle, apiPort } from './app';
import { SettingRow } from './general';
import { savePrefs } from './prefs-saver';

export function ApiTab() {
  const status = useModuleQuery('api.status', null, { live: true, refresh: 10 });
  const prefs = useUiStore((s) => s.prefs);
  const invalidate = useInvalidate();
  // The typed text, so the field can be emptied and typed anew.
  const [typedPort, setTypedPort] = React.useState<string | null>(null);
  const [created, setCreated] = React.useState<ApiKeyCreated | null>(null);
  const storedPort = prefs?.api_port;
  const port = typedPort ?? String(apiPort(storedPort));
  const portChanged = typedPort !== null && Number(typedPort) !== apiPort(storedPort);

  return (
    <QueryView<ApiStatus> q={status} empty={() => false}>
      {(s) => (
        <div className="flex flex-col gap-4">
          <SectionCard title="Local REST API" description="Lets your own scripts and tools read system information over HTTP on this computer only">
            <SettingRow label="Enable local API" hint={s.security}>
              <Switch
                aria-label="Enable local API"
                checked={prefs?.api_enabled === true}
                onCheckedChange={(on) => void savePrefs({ api_enabled: on }).then(() => invalidate('api.status'))}
              />
            </SettingRow>
            <SettingRow label="Port" hint="1024–65535 · listens on 127.0.0.1 only">
              <div className="flex items-center gap-2">
                <Input
                  aria-label="API port"
                  type="number"
                  min={1024}
                  max={65535}
                  className="w-28"
                  value={port}
                  onChange={(e) => setTypedPort(e.target.value)}
                />
                {portChanged && (
                  <Button
                    size="sm"
                    onClick={() => {
                      void savePrefs({ api_port: Number(typedPort) }).then(() => invalidate('api.status'));
                      setTypedPort(null);
                    }}
                  >
                    Apply
                  </Button>
                )}
              </div>
            </SettingRow>
            <div className="mt-3 flex flex-wrap items-center gap-2 text-[13px]">
              <StatusBadge s={apiState(s)} />
              <code className="text-xs">{s.base_url}</code>
              <Badge variant="outline">{`${s.queries} read-only endpoints`}</Badge>
              <OpenApiButton />
            </div>
            {s.error && (
              <StatusPanel className="mt-3" title="The API is not listening">
                {s.error}
              </StatusPanel>
            )}
            <CodeBlock
              className="mt-3"
              value={`curl -H "Authorization: Bearer <key>" ${s.base_url}/query/system.overview\ncurl -H "Authorization: Bearer <key>" "${s.base_url}/query/storage.usage"`}
            />
          </SectionCard>
          <KeysSection
            onCreated={(c) => {
              setCreated(c);
              void invalidate('api.keys');
              void invalidate('api.status');
            }}
          />
          <UsageSection />
          {created && <KeyDialog created={created} onClose={() => setCreated(null)} />}
        </div>
      )}
    </QueryView>
  );
}

function KeysSection({ onCreated }: { onCreated: (c: ApiKeyCreated) => void }) {
  const keys = useModuleQuery('api.keys');
  const invalidate = useInvalidate();
  const [name, setName] = React.useState('');
  const [files, setFiles] = React.useState(false);

  const create = async () => {
    const reply = await runQueryWithToast('api.create_key', { name, scopes: keyScopes(files) }, { error: 'Could not create key' });
    if (reply === null) return;
    setName('');
    onCreated(replyData(reply) as ApiKeyCreated);
  };

  const revoke = async (k: ApiKeyInfo) => {
    const yes = await confirmDialog({
      title: revokeTitle(k.name),
      body: 'Scripts using it stop working immediately.',
      confirmLabel: 'Revoke',
      destructive: true,
    });
    if (!yes) return;
    await runQueryWithToast('api.revoke_key', { id: k.id }, { success: 'Key revoked' });
    void invalidate('api.keys');
    void invalidate('api.status');
  };

  return (
    <SectionCard title="API keys" description="Keys are shown once and stored only as a hash. Revoke any key you no longer use.">
      <div className="flex flex-col gap-3">
        <div className="flex flex-wrap items-end gap-3">
          <div className="min-w-[14rem] flex-1">
            <FieldLabel htmlFor="api-key-name">Key name</FieldLabel>
            <Input id="api-key-name" placeholder="e.g. home-assistant" value={name} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="flex h-11 items-center gap-2 text-[13px]">
            <Checkbox id="api-key-files" checked={files} onCheckedChange={setFiles} />
            <label htmlFor="api-key-files">Also allow file browsing (files scope)</label>
          </div>
          <Button disabled={name.trim() === ''} onClick={() => void create()}>
            <Plus aria-hidden />
            Create key
          </Button>
        </div>
        <QueryView<ApiKeyInfo[]> q={keys} empty={() => false}>
          {(rows) =>
            !Array.isArray(rows) || rows.length === 0 ? (
              <EmptyState compact icon={KeyRound} title="No API keys" description="Create a key for each script or tool that should read data from Zerlap Orvan." />
            ) : (
              <DataTable<ApiKeyInfo>
                rows={rows}
                search={false}
                rowKey={(k) => k.id}
                columns={[
                  { key: 'name', label: 'Name' },
                  { key: 'prefix', label: 'Key', className: 'font-mono text-xs' },
                  {
                    key: 'scopes',
                    label: 'Scopes',
                    render: (k) => (
                      <span className="flex flex-wrap gap-1">
                        {(Array.isArray(k.scopes) ? k.scopes : []).map((sc) => (
                          <Badge key={sc} variant="secondary">
                            {sc}
                          </Badge>
                        ))}
                      </span>
                    ),
                  },
                  { key: 'created', label: 'Created', render: (k) => formatDateTime(k.created) },
                  { key: 'last_used', label: 'Last used', render: (k) => (k.last_used ? formatDateTime(k.last_used) : 'never') },
                ]}
                actions={(k) => (
                  <Button size="sm" variant="danger" onClick={() => void revoke(k)}>
                    Revoke
                  </Button>
                )}
              />
            )
          }
        </QueryView>
      </div>
    </SectionCard>
  );
}

function UsageSection() {
  const usage = useModuleQuery('api.usage', null, { live: true, refresh: 15 });
  return (
    <SectionCard title="API usage log" description="Every request made with a valid key, including refused ones (a bounded log per key)">
      <QueryView<ApiUsageLine[]> q={usage} empty={() => false}>
        {(rows) =>
          !Array.isArray(rows) || rows.length === 0 ? (
            <EmptyState compact icon={Send} title="No API requests yet" />
          ) : (
            <DataTable<ApiUsageLine>
              rows={rows}
              rowKey={(_r, i) => String(i)}
              columns={[
                { key: 'ts', label: 'Time', render: (r) => formatDateTime(r.ts) },
                { key: 'key', label: 'Key', render: (r) => r.key || '—' },
                { key: 'query', label: 'Query', render: (r) => r.query || '—' },
                { key: 'status', label: 'Status', render: (r) => <Badge variant={httpStatusVariant(r.status)}>{String(r.status)}</Badge> },
                { key: 'ms', label: 'Time (ms)', align: 'right' },
              ]}
            />
          )
        }
      </QueryView>
    </SectionCard>
  );
}

function KeyDialog({ created, onClose }: { created: ApiKeyCreated; onClose: () => void }) {
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Copy your API key now</DialogTitle>
        </DialogHeader>
        <div className="inset-panel break-all p-3 font-mono text-[13px]" data-testid="api-key">
          {created.key}
        </div>
        {created.note && <p className="text-xs text-muted-foreground">{created.note}</p>}
        <DialogFooter>
          <Button
            variant="outline"
            onClick={async () => {
              try {
                await navigator.clipboard.writeText(created.key);
                notify.success('Copied to clipboard');
              } catch {
                notify.warning('Copy failed', 'Select the key and copy it manually.');
              }
            }}
          >
            <Copy aria-hidden />
            Copy key
          </Button>
          <Button onClick={onClose}>Done</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function OpenApiButton() {
  const save = async () => {
    try {
      saveFile('zerlap-orvan-openapi.json', replyDataJson(await fetchQuery('api.openapi')), 'application/json');
    } catch (e) {
      notify.error(e, 'Download failed');
    }
  };
  return (
    <Button variant="outline" size="sm" onClick={() => void save()}>
      <Download aria-hidden />
      OpenAPI spec
    </Button>
  );
}
