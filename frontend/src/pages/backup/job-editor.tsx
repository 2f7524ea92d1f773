import * as React from 'react';
import { Save } from 'lucide-react';
import { ErrorPanel, StatusPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { FieldLabel, InlineField, Input, Textarea } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { Switch } from '@/components/ui/switch';
import { runQuery } from '@/lib/bridge';
import { toAppError, type AppError } from '@/lib/errors';
import { useInvalidate, useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
import { notify } from '@/shared/notify';
import {
  KIND_CHOICES,
  MODE_CHOICES,
  destinationChoices,
  destinationNotes,
  engineChoices,
  gpgValue,
  initialForm,
  linesOf,
  retentionValue,
  saveArgs,
  usesRepository,
  type JobForm,
} from './backup';

const RETENTION_KEYS = ['keep_last', 'keep_daily', 'keep_weekly', 'keep_monthly'] as const;

export function JobEditor({ job, onClose }: { job: Record<string, unknown>; onClose: () => void }) {
  // Made once: refetches of the jobs list do not overwrite what is typed.
  const [form, setForm] = React.useState<JobForm>(() => initialForm(job));
  const [error, setError] = React.useState<AppError | null>(null);
  const [saving, setSaving] = React.useState(false);
  const tools = useModuleQuery('backup.tools');
  const dests = useModuleQuery('backup.destinations');
  const invalidate = useInvalidate();
  const ids = React.useId();

  const set = <K extends keyof JobForm>(key: K, value: JobForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const toolData = tools.isError ? undefined : tools.data;
  const destData = dests.isError ? undefined : dests.data;
  const editing = form.id !== '';
  const engine = form.engine;

  const save = async () => {
    setError(null);
    setSaving(true);
    try {
      await runQuery('backup.save_job', saveArgs(form));
      void invalidate('backup.jobs');
      notify.success(editing ? 'Backup job updated' : 'Backup job created', form.name);
      onClose();
    } catch (e) {
      setError(toAppError(e));
    } finally {
      setSaving(false);
    }
  };

  const id = (name: string) => `${ids}-${name}`;
  const sourcesLabel = `Sources (one absolute path per line)${form.kind !== 'files' ? ' — leave empty for defaults' : ''}`;

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent wide aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>{editing ? 'Edit backup job' : 'New backup job'}</DialogTitle>
        </DialogHeader>
        <div className="grid gap-4 md:grid-cols-2">
          <div>
            <FieldLabel htmlFor={id('name')}>Name</FieldLabel>
            <Input id={id('name')} value={form.name} onChange={(e) => set('name', e.target.value)} />
          </div>
          <div>
            <FieldLabel htmlFor={id('kind')}>What to back up</FieldLabel>
            <Select id={id('kind')} aria-label="What to back up" value={form.kind} onChange={(e) => set('kind', e.target.value as JobForm['kind'])}>
              {KIND_CHOICES.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </Select>
          </div>
          {form.kind !== 'app_list' && (
            <>
              <div>
                <FieldLabel htmlFor={id('engine')}>Engine</FieldLabel>
                <Select id={id('engine')} aria-label="Engine" value={engine} onChange={(e) => set('engine', e.target.value as JobForm['engine'])}>
                  {engineChoices(toolData).map((c) => (
                    <option key={c.value} value={c.value} disabled={c.disabled}>
                      {c.label}
                    </option>
                  ))}
                </Select>
              </div>
              <div>
                <FieldLabel htmlFor={id('mode')}>Mode</FieldLabel>
                <Select
                  id={id('mode')}
                  aria-label="Mode"
                  value={form.mode}
                  disabled={usesRepository(engine)}
                  onChange={(e) => set('mode', e.target.value as JobForm['mode'])}
                >
                  {MODE_CHOICES.map(([value, label]) => (
                    <option key={value} value={value}>
                      {label}
                    </option>
                  ))}
                </Select>
              </div>
              <LinesField id={id('sources')} label={sourcesLabel} rows={3} value={form.sources} onChange={(v) => set('sources', v)} />
              <LinesField
                id={id('excludes')}
                label="Exclude patterns (one per line)"
                rows={2}
                value={form.excludes}
                onChange={(v) => set('excludes', v)}
              />
            </>
          )}
          <div className="md:col-span-2">
            <FieldLabel htmlFor={id('dest')}>
              Destination (folder on a local/external/network drive, sftp:/ssh:// repository, or rclone:remote:path cloud storage for restic)
            </FieldLabel>
            <div className="flex flex-wrap gap-2">
              <Input
                id={id('dest')}
                className="min-w-[16rem] flex-1 font-mono text-xs"
                value={form.destination}
                onChange={(e) => set('destination', e.target.value)}
              />
              <Select aria-label="Detected destinations" value="" onChange={(e) => e.target.value && set('destination', e.target.value)}>
                <option value="">Detected…</option>
                {destinationChoices(destData).map((d) => (
                  <option key={d.value} value={d.value}>
                    {d.label}
                  </option>
                ))}
              </Select>
            </div>
            {destinationNotes(form.destination, engine, memberOf(destData, 'cloud')).map((note) => (
              <p key={note} className="mt-1.5 text-xs text-warning">
                {note}
              </p>
            ))}
          </div>
          {engine === 'tar' && (
            <>
              <label className="flex items-center gap-2 text-[13px]">
                <Switch aria-label="Compression" checked={form.compression === true} onCheckedChange={(on) => set('compression', on)} />
                zstd compression
              </label>
              <div>
                <FieldLabel htmlFor={id('gpg')}>Encrypt to GPG key (optional)</FieldLabel>
                <Select
                  id={id('gpg')}
                  aria-label="Encrypt to GPG key (optional)"
                  value={textOf(form.gpg_recipient)}
                  onChange={(e) => set('gpg_recipient', e.target.value === '' ? null : e.target.value)}
                >
                  <option value="">No encryption</option>
                  {listOf(memberOf(toolData, 'gpg_keys')).map((k, i) => (
                    <option key={`${textOf(k)}-${i}`} value={gpgValue(textOf(k))}>
                      {textOf(k)}
                    </option>
                  ))}
                </Select>
              </div>
            </>
          )}
          {engine === 'borg' && (
            <label className="flex items-center gap-2 text-[13px]">
              <Switch
                aria-label="zstd compression (otherwise lz4)"
                checked={form.compression === true}
                onCheckedChange={(on) => set('compression', on)}
              />
              zstd compression (otherwise lz4)
            </label>
          )}
          <div>
            <FieldLabel htmlFor={id('schedule')}>Schedule (e.g. daily 21:00, weekly sun 10:00, every 6h; empty = manual)</FieldLabel>
            <Input id={id('schedule')} value={textOf(form.schedule)} onChange={(e) => set('schedule', e.target.value)} />
          </div>
          <fieldset>
            <legend className="mb-1.5 text-xs font-medium text-muted-foreground">Retention: keep last / daily / weekly / monthly</legend>
            <div className="flex flex-wrap gap-2">
              {RETENTION_KEYS.map((k) => (
                <InlineField
                  key={k}
                  aria-label={k}
                  min={0}
                  width="w-14"
                  value={String(form.retention[k] ?? '')}
                  onChange={(e) => set('retention', { ...form.retention, [k]: retentionValue(e.target.value) })}
                />
              ))}
            </div>
          </fieldset>
          <label className="flex items-center gap-2 text-[13px] md:col-span-2">
            <Switch aria-label="Enabled" checked={form.enabled !== false} onCheckedChange={(on) => set('enabled', on)} />
            Enabled (scheduled runs)
          </label>
          {usesRepository(engine) && (
            <StatusPanel status="partial" className="md:col-span-2">
              The repository password is read from your login keyring via{' '}
              <code className="font-mono">secret-tool lookup zorq-backup {editing ? form.id : '<job-id>'}</code> — Zerlap Orvan never
              stores it. Save the job first, then store the password with secret-tool.
            </StatusPanel>
          )}
          {error && <ErrorPanel error={error} className="md:col-span-2" />}
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            Cancel
          </Button>
          <Button loading={saving} disabled={saving} onClick={() => void save()}>
            <Save aria-hidden />
            Save job
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function LinesField({
  id,
  label,
  rows,
  value,
  onChange,
}: {
  id: string;
  label: string;
  rows: number;
  value: unknown;
  onChange: (lines: string[]) => void;
}) {
  // The typed text stays as typed (a blank line being started survives); the job gets the cleaned lines.
  const [text, setText] = React.useState(() => listOf(value).map(textOf).join('\n'));
  return (
    <div className="md:col-span-2">
      <FieldLabel htmlFor={id}>{label}</FieldLabel>
      <Textarea
        id={id}
        rows={rows}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onChange(linesOf(e.target.value));
        }}
      />
    </div>
  );
}
