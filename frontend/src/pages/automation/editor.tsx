import * as React from 'react';
import { ErrorPanel, StatusPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { FieldLabel, Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { Switch } from '@/components/ui/switch';
import { runQuery } from '@/lib/bridge';
import { toAppError, type AppError } from '@/lib/errors';
import { useInvalidate, useModuleQuery } from '@/lib/query';
import { listOf, textOf } from '@/lib/text';
import { notify } from '@/shared/notify';
import { ACTION_TYPES, ADMIN_ACTIONS, DIAGNOSTIC_KINDS, METRICS, REPORT_KINDS, triggerFor, withCategory, type Draft } from './automation';

const numberOf = (raw: string) => (raw.trim() === '' ? 0 : Number(raw));

export function Editor({ initial, onClose }: { initial: Draft; onClose: () => void }) {
  const [a, setA] = React.useState<Draft>(initial);
  const [error, setError] = React.useState<AppError | null>(null);
  const invalidate = useInvalidate();
  const type = a.action.type;
  const jobs = useModuleQuery('backup.jobs');
  const events = useModuleQuery('automation.events');
  const scan = useModuleQuery('cleanup.scan', null, { enabled: type.startsWith('cleanup') });

  const setTrigger = (patch: Record<string, unknown>) => setA({ ...a, trigger: { ...a.trigger, ...patch } });
  const setAction = (patch: Record<string, unknown>) => setA({ ...a, action: { ...a.action, ...patch } });
  const trig = a.trigger as Record<string, unknown>;
  const act = a.action as Record<string, unknown>;

  const save = async () => {
    setError(null);
    try {
      await runQuery('automation.save', { automation: a });
      void invalidate('automation.list');
      notify.success(a.id !== '' ? 'Automation updated' : 'Automation created', a.name);
      onClose();
    } catch (e) {
      setError(toAppError(e));
    }
  };

  const chosen = listOf(act.categories);
  const categories = listOf(scan.data?.categories).filter(
    (c) => (c as { system?: unknown }).system === (type === 'cleanup_system'),
  ) as { id: string; name: string }[];

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent wide>
        <DialogHeader>
          <DialogTitle>{a.id !== '' ? 'Edit automation' : 'New automation'}</DialogTitle>
        </DialogHeader>
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
          <div className="md:col-span-2">
            <FieldLabel htmlFor="auto-name">Name</FieldLabel>
            <Input id="auto-name" value={a.name} onChange={(e) => setA({ ...a, name: e.target.value })} />
          </div>
          <div>
            <FieldLabel htmlFor="auto-trigger">Trigger</FieldLabel>
            <Select id="auto-trigger" aria-label="Trigger" value={textOf(trig.type)} onChange={(e) => setA({ ...a, trigger: triggerFor(e.target.value) })}>
              <option value="schedule">Schedule</option>
              <option value="condition">Condition (threshold rule)</option>
              <option value="event">Event</option>
            </Select>
          </div>
          <div>
            {trig.type === 'event' && (
              <>
                <FieldLabel htmlFor="auto-event">When…</FieldLabel>
                <Select id="auto-event" aria-label="When…" value={textOf(trig.event)} onChange={(e) => setTrigger({ event: e.target.value })}>
                  {listOf(events.data).map((ev) => {
                    const e = ev as { id: string; label: string };
                    return (
                      <option key={e.id} value={e.id}>
                        {e.label}
                      </option>
                    );
                  })}
                </Select>
              </>
            )}
            {trig.type === 'schedule' && (
              <>
                <FieldLabel htmlFor="auto-schedule">Schedule — every 30m · hourly · daily 03:00 · weekly sun 02:00 · monthly 1 04:00</FieldLabel>
                <Input id="auto-schedule" value={textOf(trig.schedule)} onChange={(e) => setTrigger({ schedule: e.target.value })} />
              </>
            )}
            {trig.type === 'condition' && (
              <div className="flex flex-wrap items-end gap-2">
                <div>
                  <FieldLabel htmlFor="auto-metric">Metric</FieldLabel>
                  <Select id="auto-metric" aria-label="Metric" value={textOf(trig.metric)} onChange={(e) => setTrigger({ metric: e.target.value })}>
                    {METRICS.map(([v, l]) => (
                      <option key={v} value={v}>
                        {l}
                      </option>
                    ))}
                  </Select>
                </div>
                <div>
                  <FieldLabel htmlFor="auto-op">Operator</FieldLabel>
                  <Select id="auto-op" aria-label="Operator" value={textOf(trig.op)} onChange={(e) => setTrigger({ op: e.target.value })}>
                    <option value="<">{'<'}</option>
                    <option value=">">{'>'}</option>
                    <option value="=">=</option>
                  </Select>
                </div>
                <div>
                  <FieldLabel htmlFor="auto-threshold">Threshold</FieldLabel>
                  <Input id="auto-threshold" type="number" className="w-24" value={textOf(trig.value)} onChange={(e) => setTrigger({ value: numberOf(e.target.value) })} />
                </div>
                <div>
                  <FieldLabel htmlFor="auto-every">Check every minutes</FieldLabel>
                  <div className="flex items-center gap-2">
                    <Input id="auto-every" type="number" className="w-24" value={textOf(trig.check_minutes)} onChange={(e) => setTrigger({ check_minutes: numberOf(e.target.value) })} />
                    <span className="text-xs text-muted-foreground">min</span>
                  </div>
                </div>
              </div>
            )}
          </div>
          <div>
            <FieldLabel htmlFor="auto-action">Action</FieldLabel>
            <Select id="auto-action" aria-label="Action" value={type} onChange={(e) => setA({ ...a, action: { type: e.target.value } })}>
              {ACTION_TYPES.map(([v, l]) => (
                <option key={v} value={v}>
                  {l}
                </option>
              ))}
            </Select>
          </div>
          <div>
            {type === 'backup' && (
              <>
                <FieldLabel htmlFor="auto-job">Backup job</FieldLabel>
                <Select id="auto-job" aria-label="Backup job" value={textOf(act.job_id)} onChange={(e) => setAction({ job_id: e.target.value })}>
                  <option value="">Choose job…</option>
                  {listOf(jobs.data).map((j) => {
                    const job = j as { id: string; name: string };
                    return (
                      <option key={job.id} value={job.id}>
                        {job.name}
                      </option>
                    );
                  })}
                </Select>
              </>
            )}
            {(type === 'cleanup_user' || type === 'cleanup_system') && (
              <div className="flex flex-col gap-2">
                {categories.map((c) => (
                  <div key={c.id} className="flex items-center gap-2 text-[13px]">
                    <Checkbox
                      id={`auto-cat-${c.id}`}
                      checked={chosen.includes(c.id)}
                      onCheckedChange={(on) => setA({ ...a, action: withCategory(a.action, c.id, on) })}
                    />
                    <label htmlFor={`auto-cat-${c.id}`}>{c.name}</label>
                  </div>
                ))}
              </div>
            )}
            {type === 'diagnostics' && (
              <KindSelect id="auto-diag" label="Diagnostic" kinds={DIAGNOSTIC_KINDS} value={textOf(act.kind) || 'full'} onChange={(kind) => setAction({ kind })} />
            )}
            {type === 'report' && (
              <KindSelect id="auto-report" label="Report" kinds={REPORT_KINDS} value={textOf(act.kind) || 'weekly'} onChange={(kind) => setAction({ kind })} />
            )}
            {type === 'notify' && (
              <>
                <FieldLabel htmlFor="auto-message">Message</FieldLabel>
                <Input id="auto-message" placeholder="Message" value={textOf(act.message)} onChange={(e) => setAction({ message: e.target.value })} />
              </>
            )}
          </div>
          <div>
            <FieldLabel htmlFor="auto-retry">Retry on failure: attempts / delay (min)</FieldLabel>
            <div className="flex items-center gap-2">
              <Input
                id="auto-retry"
                aria-label="Retry attempts"
                type="number"
                min={1}
                max={5}
                className="w-24"
                value={textOf(a.retry?.max)}
                onChange={(e) => setA({ ...a, retry: { ...a.retry, max: numberOf(e.target.value) } })}
              />
              <Input
                aria-label="Retry delay"
                type="number"
                className="w-24"
                value={textOf(a.retry?.delay_minutes)}
                onChange={(e) => setA({ ...a, retry: { ...a.retry, delay_minutes: numberOf(e.target.value) } })}
              />
            </div>
          </div>
          <div className="flex flex-col justify-end gap-3">
            <div className="flex items-center gap-3 text-[13px]">
              <Switch id="auto-enabled" checked={a.enabled === true} onCheckedChange={(on) => setA({ ...a, enabled: on })} />
              <label htmlFor="auto-enabled">Enabled</label>
            </div>
            <div className="flex items-center gap-3 text-[13px]">
              <Switch id="auto-approval" checked={a.require_approval === true} onCheckedChange={(on) => setA({ ...a, require_approval: on })} />
              <label htmlFor="auto-approval">Ask me to approve each run</label>
            </div>
          </div>
        </div>
        {a.require_approval === true && (
          <StatusPanel status="partial" title="Approval workflow">
            When this automation is due, you get an alert and the run waits on the Automation page until you approve or reject it.
          </StatusPanel>
        )}
        {ADMIN_ACTIONS.has(type) && (
          <StatusPanel status="permission_required">
            This action needs administrator authorisation. It runs only while Zerlap Orvan is open, and you will be asked to authenticate.
          </StatusPanel>
        )}
        {error && <ErrorPanel error={error} />}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void save()}>Save</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** The kind an action runs (a diagnostic, a report), chosen from its list. */
function KindSelect({ id, label, kinds, value, onChange }: { id: string; label: string; kinds: readonly string[]; value: string; onChange: (kind: string) => void }) {
  return (
    <>
      <FieldLabel htmlFor={id}>{label}</FieldLabel>
      <Select id={id} aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
        {kinds.map((k) => (
          <option key={k} value={k}>
            {k}
          </option>
        ))}
      </Select>
    </>
  );
}
