import * as React from 'react';
import { Send } from 'lucide-react';
import { ErrorPanel, QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { FieldLabel, Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { Switch } from '@/components/ui/switch';
import { runQuery } from '@/lib/bridge';
import { toAppError, type AppError } from '@/lib/errors';
import { formatDateTime } from '@/lib/format';
import type { AlertRulesView, WebhookDelivery } from '@/lib/queries';
import { useInvalidate, useModuleQuery } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { keyLabel } from '@/lib/labels';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { runQueryWithToast } from '@/shared/notify';
import { SectionCard } from '@/shared/page-header';
import { THRESHOLDS, categoryNames, numberText, typedNumber, typedText, withMember } from './alerts';

function NumberField({ id, label, unit, value, onChange }: { id: string; label: string; unit: string; value: unknown; onChange: (raw: string) => void }) {
  return (
    <div>
      <FieldLabel htmlFor={id}>{label}</FieldLabel>
      <div className="flex items-center gap-2">
        <Input id={id} type="number" className="w-[96px]" value={numberText(value)} onChange={(e) => onChange(e.target.value)} />
        <span className="text-xs text-muted-foreground">{unit}</span>
      </div>
    </div>
  );
}

export function RulesTab() {
  const rules = useModuleQuery('alerts.rules');
  const list = useModuleQuery('alerts.list', null, { live: true, refresh: 15 });
  const invalidate = useInvalidate();
  const [edited, setEdited] = React.useState<AlertRulesView | null>(null);
  const [error, setError] = React.useState<AppError | null>(null);

  return (
    <QueryView<AlertRulesView> q={rules} empty={() => false}>
      {(stored) => {
        const r = edited ?? stored;
        const set = (member: string, value: unknown) => setEdited(withMember(r, member, value));
        const inbox = list.data;
        const save = async () => {
          if (!edited) return;
          setError(null);
          try {
            await runQuery('alerts.save_rules', { rules: edited });
            void invalidate('alerts.rules');
            setEdited(null);
            useUiStore.getState().toast({ title: 'Alert rules saved' });
          } catch (e) {
            setError(toAppError(e));
          }
        };
        return (
          <div className="flex flex-col gap-4">
            <SectionCard title="Thresholds">
              <div className="grid grid-cols-1 gap-4 md:grid-cols-4">
                {THRESHOLDS.map(([member, label, unit]) => (
                  <NumberField
                    key={member}
                    id={`rule-${member}`}
                    label={label}
                    unit={unit}
                    value={r[member]}
                    onChange={(raw) => set(member, typedNumber(member, raw))}
                  />
                ))}
              </div>
            </SectionCard>
            <SectionCard title="Frequency & delivery">
              <div className="grid grid-cols-1 gap-4 md:grid-cols-4">
                <NumberField
                  id="rule-cooldown"
                  label="Repeat the same alert at most every"
                  unit="min"
                  value={r.cooldown_minutes}
                  onChange={(raw) => set('cooldown_minutes', typedNumber('cooldown_minutes', raw))}
                />
                <div>
                  <FieldLabel htmlFor="quiet-start">Quiet hours (critical alerts still show)</FieldLabel>
                  <div className="flex items-center gap-2">
                    <Input
                      id="quiet-start"
                      aria-label="Quiet hours start"
                      placeholder="22:00"
                      className="w-[80px]"
                      value={r.quiet_start ?? ''}
                      onChange={(e) => set('quiet_start', typedText(e.target.value))}
                    />
                    <Input
                      aria-label="Quiet hours end"
                      placeholder="07:00"
                      className="w-[80px]"
                      value={r.quiet_end ?? ''}
                      onChange={(e) => set('quiet_end', typedText(e.target.value))}
                    />
                  </div>
                </div>
                <div className="flex items-center gap-3">
                  <Switch id="rule-desktop" checked={r.desktop === true} onCheckedChange={(on) => set('desktop', on)} />
                  <label htmlFor="rule-desktop" className="text-[13px]">
                    Desktop notifications
                  </label>
                </div>
                <div>
                  <FieldLabel htmlFor="rule-email">Email critical/warning alerts to</FieldLabel>
                  <Input
                    id="rule-email"
                    placeholder="you@example.com"
                    value={r.email_to ?? ''}
                    onChange={(e) => set('email_to', typedText(e.target.value))}
                  />
                  {inbox && inbox.email_supported === false && inbox.email_note && (
                    <p className="mt-1 text-xs text-muted-foreground">{inbox.email_note}</p>
                  )}
                </div>
              </div>
            </SectionCard>
            <SectionCard
              title="Webhook (Slack, Teams, Mattermost, ntfy, custom)"
              description="Sends a JSON message with a 'text' field to an incoming-webhook URL. The URL is stored locally and shown masked because it usually contains a secret token."
            >
              <div className="flex flex-col gap-4">
                <div className="grid grid-cols-1 gap-4 md:grid-cols-[1fr_auto]">
                  <div>
                    <FieldLabel htmlFor="rule-webhook">Webhook URL</FieldLabel>
                    <Input
                      id="rule-webhook"
                      autoComplete="off"
                      spellCheck={false}
                      placeholder="https://hooks.example.com/services/…"
                      value={r.webhook_url ?? ''}
                      onChange={(e) => set('webhook_url', typedText(e.target.value))}
                    />
                  </div>
                  <div>
                    <FieldLabel htmlFor="rule-webhook-min">Send alerts of at least</FieldLabel>
                    <Select id="rule-webhook-min" aria-label="Send alerts of at least" value={r.webhook_min ?? 'warning'} onChange={(e) => set('webhook_min', e.target.value)}>
                      <option value="info">Info</option>
                      <option value="warning">Warning</option>
                      <option value="critical">Critical</option>
                    </Select>
                  </div>
                </div>
                <div className="flex flex-wrap items-center gap-3">
                  <Button
                    variant="outline"
                    disabled={stored.webhook_set !== true || edited !== null}
                    onClick={async () => {
                      await runQueryWithToast('alerts.test_webhook', null, {
                        success: 'Webhook delivered',
                        successBody: (reply) => {
                          const d = (reply as { data?: { detail?: unknown } } | null)?.data?.detail;
                          return typeof d === 'string' ? d : '';
                        },
                        error: 'Webhook delivery failed',
                      });
                      void invalidate('alerts.webhook_log');
                    }}
                  >
                    <Send aria-hidden />
                    Send test to webhook
                  </Button>
                  {edited !== null && <span className="text-xs text-muted-foreground">Save rules first, then test.</span>}
                  {stored.webhook_set === true && <Badge variant="success">configured</Badge>}
                </div>
                <WebhookLog />
              </div>
            </SectionCard>
            <SectionCard title="Categories">
              <div className="grid grid-cols-1 gap-3 md:grid-cols-4">
                {categoryNames(r.categories).map((name) => (
                  <div key={name} className="flex items-center gap-3">
                    <Switch
                      id={`cat-${name}`}
                      checked={r.categories[name] === true}
                      onCheckedChange={(on) => set(`categories.${name}`, on)}
                    />
                    <label htmlFor={`cat-${name}`} className="text-[13px]">
                      {keyLabel(name)}
                    </label>
                  </div>
                ))}
              </div>
            </SectionCard>
            {error && <ErrorPanel error={error} />}
            <div className="flex flex-wrap gap-2">
              <Button disabled={edited === null} onClick={() => void save()}>
                Save rules
              </Button>
              <Button
                variant="outline"
                onClick={async () => {
                  await runQueryWithToast('alerts.test', null, {
                    success: 'Test notification sent',
                    successBody: 'Check your desktop notifications too.',
                  });
                  void invalidate('alerts.list');
                }}
              >
                <Send aria-hidden />
                Send test notification
              </Button>
            </div>
          </div>
        );
      }}
    </QueryView>
  );
}

function WebhookLog() {
  const log = useModuleQuery('alerts.webhook_log');
  const rows = Array.isArray(log.data) ? log.data : [];
  if (rows.length === 0) return null;
  return (
    <DataTable<WebhookDelivery>
      rows={rows}
      search={false}
      maxHeight="30vh"
      rowKey={(_r, i) => String(i)}
      columns={[
        { key: 'ts', label: 'Sent', render: (r) => formatDateTime(r.ts) },
        { key: 'title', label: 'Alert' },
        { key: 'ok', label: 'Result', render: (r) => <StatusBadge s={r.ok === true ? 'success' : 'failed'} /> },
        { key: 'result', label: 'Response' },
      ]}
    />
  );
}
