import * as React from 'react';
import { FileUp } from 'lucide-react';
import { ErrorPanel, QueryView, StatusPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { CodeBlock } from '@/components/ui/values';
import { runQuery } from '@/lib/bridge';
import { confirmDialog } from '@/lib/confirm';
import { toAppError, type AppError } from '@/lib/errors';
import type { PluginEntry } from '@/lib/queries';
import { replyData, useInvalidate, useModuleQuery } from '@/lib/query';
import { memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { notify } from '@/shared/notify';
import { SectionCard } from '@/shared/page-header';
import { pluginActions } from './app';
import { joinPath, parseManifest, providerCommand, runBody } from './plugins';

// Plugins whose first run was confirmed in this window.
const confirmedRuns = new Set<string>();

/** What installing the folder would run: read from its plugin.json before anything is installed. */
async function installBody(folder: string): Promise<string> {
  try {
    const preview = replyData(await runQuery('files.preview', { path: joinPath(folder, 'plugin.json') }));
    const parsed = parseManifest(memberOf(preview, 'text'));
    if ('error' in parsed) return runBody(null, parsed.error);
    return runBody(providerCommand(joinPath(folder, '.'), parsed.manifest));
  } catch (e) {
    return runBody(null, toAppError(e).message);
  }
}

type Entry = PluginEntry & { manifest?: { id?: string; name?: string; version?: string; description?: string } };

export function PluginsTab() {
  const plugins = useModuleQuery('app.plugins');
  const invalidate = useInvalidate();
  const [path, setPath] = React.useState('');
  const [output, setOutput] = React.useState<unknown>(undefined);
  const [error, setError] = React.useState<AppError | null>(null);

  const call = async (fn: () => Promise<unknown>, success?: string): Promise<unknown> => {
    setError(null);
    try {
      const data = replyData(await fn());
      void invalidate('app.plugins');
      if (success) notify.success(success);
      return data;
    } catch (e) {
      const err = toAppError(e);
      setError(err);
      notify.error(err, 'Plugin operation failed');
      return undefined;
    }
  };

  const install = async () => {
    const yes = await confirmDialog({ title: `Install the plugin in ${path}?`, body: await installBody(path), confirmLabel: 'Install' });
    if (yes) await call(() => runQuery('app.plugin_install', { path }), 'Plugin installed');
  };

  const run = async (p: Entry) => {
    const id = textOf(p.manifest?.id);
    if (!confirmedRuns.has(id)) {
      const yes = await confirmDialog({
        title: `Run plugin ${textOf(p.manifest?.name)}?`,
        body: runBody(providerCommand(p.dir, p.manifest)),
        confirmLabel: 'Run',
      });
      if (!yes) return;
      confirmedRuns.add(id);
    }
    const data = await call(() => runQuery('app.plugin_run', { id }));
    if (data !== undefined) setOutput(memberOf(data, 'output'));
  };

  const remove = async (p: Entry) => {
    const yes = await confirmDialog({ title: `Remove plugin ${textOf(p.manifest?.name)}?`, confirmLabel: 'Remove', destructive: true });
    if (yes) await call(() => runQuery('app.plugin_remove', { id: textOf(p.manifest?.id) }), 'Plugin removed');
  };

  return (
    <QueryView q={plugins} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          <StatusPanel title="Plugin-ready architecture (no marketplace)">{d.api}</StatusPanel>
          <div className="flex flex-wrap items-center gap-2">
            <Input
              aria-label="Plugin folder"
              className="min-w-[16rem] flex-1 font-mono text-xs"
              placeholder="/path/to/plugin-folder (contains plugin.json)"
              value={path}
              onChange={(e) => setPath(e.target.value)}
            />
            <Button size="sm" disabled={path === ''} onClick={() => void install()}>
              <FileUp aria-hidden />
              Install
            </Button>
          </div>
          <DataTable<Entry>
            rows={(Array.isArray(d.plugins) ? d.plugins : []) as Entry[]}
            search={false}
            rowKey={(p) => p.dir}
            emptyText={`No plugins installed (${d.dir}).`}
            columns={[
              { key: 'plugin', label: 'Plugin', render: (p) => textOf(p.manifest?.name) || p.dir },
              { key: 'version', label: 'Version', render: (p) => textOf(p.manifest?.version) || '—' },
              {
                key: 'description',
                label: 'Description',
                render: (p) => textOf(p.manifest?.description) || textOf(memberOf(p, 'error')) || '—',
              },
              { key: 'valid', label: 'Valid', render: (p) => <StatusBadge s={p.valid === true ? 'ok' : 'fail'} /> },
            ]}
            actions={(p) =>
              pluginActions(p) ? (
                <>
                  <Button size="sm" variant="outline" onClick={() => void run(p)}>
                    Run
                  </Button>
                  <Button size="sm" variant="ghost" onClick={() => void remove(p)}>
                    Remove
                  </Button>
                </>
              ) : null
            }
          />
          {error && <ErrorPanel error={error} />}
          {output !== undefined && <CodeBlock value={output} />}
          <SectionCard title="Local API">
            <p className="text-[13px]">
              Every read-only view is also available from the command line for scripts (same user, no network listener; see the Local API tab for
              HTTP access): <code>zerlap-orvan --query system.overview</code>, <code>zerlap-orvan --query storage.usage</code>.
            </p>
            <p className="mt-2 text-xs text-muted-foreground">Remote and multi-device management are planned for a future release and are not available.</p>
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}
