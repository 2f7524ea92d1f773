import * as React from 'react';
import { Download, RotateCcw, Upload } from 'lucide-react';
import { ErrorPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { CodeBlock } from '@/components/ui/values';
import { runQuery } from '@/lib/bridge';
import { confirmDialog } from '@/lib/confirm';
import { toAppError, type AppError } from '@/lib/errors';
import { replyData } from '@/lib/query';
import { FolderPicker } from '@/shared/bits';
import { notify } from '@/shared/notify';
import { SectionCard } from '@/shared/page-header';
import { configToastBody } from './app';
import { reloadPrefs } from './prefs-saver';

export function ConfigTab() {
  const [folder, setFolder] = React.useState('');
  const [importPath, setImportPath] = React.useState('');
  const [result, setResult] = React.useState<unknown>(undefined);
  const [error, setError] = React.useState<AppError | null>(null);

  const run = async (call: () => Promise<unknown>, title: string) => {
    setError(null);
    try {
      const data = replyData(await call());
      setResult(data);
      reloadPrefs();
      notify.success(title, configToastBody(data));
    } catch (e) {
      const err = toAppError(e);
      setError(err);
      notify.error(err);
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
        <SectionCard title="Export preferences & configuration" description="Settings, alert rules, automations, backup jobs, cleanup exclusions">
          <div className="flex flex-col gap-3">
            <FolderPicker button="Choose folder" label="Export folder" onSubmit={setFolder} />
            <div>
              <Button
                size="sm"
                disabled={folder === ''}
                onClick={() => void run(() => runQuery('app.export_config', { dest: folder }), 'Configuration exported')}
              >
                <Download aria-hidden />
                {`Export to ${folder === '' ? '…' : folder}`}
              </Button>
            </div>
          </div>
        </SectionCard>
        <SectionCard title="Import configuration" description="The file is validated before anything is written; previous files are backed up">
          <div className="flex flex-wrap items-center gap-2">
            <Input
              aria-label="Config file"
              className="min-w-[16rem] flex-1 font-mono text-xs"
              placeholder="/path/zerlap-orvan-config-….json"
              value={importPath}
              onChange={(e) => setImportPath(e.target.value)}
            />
            <Button
              size="sm"
              disabled={importPath === ''}
              onClick={() => void run(() => runQuery('app.import_config', { path: importPath }), 'Configuration imported')}
            >
              <Upload aria-hidden />
              Import
            </Button>
          </div>
        </SectionCard>
        <SectionCard title="Reset preferences">
          <p className="mb-3 text-[13px] text-muted-foreground">
            Restores default settings (a backup of the current settings is kept). Automations, backup jobs and history are not affected.
          </p>
          <Button
            size="sm"
            variant="destructive"
            onClick={async () => {
              const yes = await confirmDialog({
                title: 'Reset all preferences to defaults?',
                body: 'A backup of your current settings is kept.',
                confirmLabel: 'Reset',
                destructive: true,
              });
              if (yes) await run(() => runQuery('app.reset_prefs'), 'Preferences reset to defaults');
            }}
          >
            <RotateCcw aria-hidden />
            Reset preferences
          </Button>
        </SectionCard>
      </div>
      {error ? <ErrorPanel error={error} /> : result !== undefined && <CodeBlock value={result} />}
    </div>
  );
}
