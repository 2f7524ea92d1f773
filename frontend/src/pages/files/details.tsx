import * as React from 'react';
import { Eye, Hash, Info, Lock } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { CodeBlock, KeyValueGrid } from '@/components/ui/values';
import { formatBytes, formatDateTime } from '@/lib/format';
import { useModuleQuery } from '@/lib/query';
import type { FileProps } from '@/lib/queries';

function Preview({ path }: { path: string }) {
  const q = useModuleQuery('files.preview', { path });
  return (
    <QueryView q={q}>
      {(p) => {
        const kind = p.kind;
        if (kind === 'image')
          return <img src={p.data_uri ?? ''} alt={path} className="max-h-[60vh] max-w-full object-contain" />;
        if (kind === 'text')
          return (
            <div className="flex flex-col gap-2">
              <CodeBlock value={p.text ?? ''} />
              {p.truncated === true && (
                <p className="text-xs text-muted-foreground">Showing first 64 KB. {p.note}</p>
              )}
            </div>
          );
        if (kind === 'binary')
          return (
            <div className="flex flex-col gap-2">
              <p className="text-[13px]">{p.description}</p>
              <CodeBlock className="max-h-[12rem]" value={p.hex ?? ''} />
            </div>
          );
        return <p className="text-[13px]">Folder</p>;
      }}
    </QueryView>
  );
}

const when = (v: unknown) => (v === null || v === undefined || v === '' ? null : formatDateTime(v));

function Properties({ p }: { p: FileProps }) {
  return (
    <KeyValueGrid
      fields={[
        ['Type', p.description],
        ['MIME', p.mime],
        ['Size', formatBytes(p.total_size)],
        ['Modified', when(p.modified)],
        ['Accessed', when(p.accessed)],
        ['Changed (metadata)', when(p.changed)],
        ['Created', when(p.created)],
        ['Inode', p.inode],
        ['Hard links', p.links],
        ['Symlink target', p.link_target],
        ['Attributes', p.attributes],
        ['Owned by package', p.owned_by_package],
        ['Protected location', p.protected],
      ]}
    />
  );
}

const WHO = ['owner', 'group', 'other'] as const;

function Permissions({ p, path }: { p: FileProps; path: string }) {
  const [mode, setMode] = React.useState('');
  const [owner, setOwner] = React.useState('');
  const perms = p.permissions;
  const flag = (k: 'setuid' | 'setgid' | 'sticky') => String(perms[k]);
  return (
    <div className="flex flex-col gap-4">
      <KeyValueGrid
        fields={[
          ['Owner', p.owner],
          ['Group', p.group_name],
          ['Mode', `${p.mode} (${p.perm})`],
          ['setuid / setgid / sticky', `${flag('setuid')} / ${flag('setgid')} / ${flag('sticky')}`],
        ]}
      />
      <table className="w-auto text-[13px]">
        <thead>
          <tr>
            <th className="pr-6 text-left">
              <span className="sr-only">Who</span>
            </th>
            <th className="px-3">Read</th>
            <th className="px-3">Write</th>
            <th className="px-3">Execute</th>
          </tr>
        </thead>
        <tbody>
          {WHO.map((w) => (
            <tr key={w}>
              <th className="pr-6 text-left font-medium">{w[0].toUpperCase() + w.slice(1)}</th>
              {[0, 1, 2].map((i) => (
                <td key={i} className="px-3 text-center">
                  {perms[w][i] === true ? '✓' : '—'}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {p.acl && <CodeBlock className="max-h-[10rem]" value={p.acl} />}
      {p.protected ? (
        <StatusPanel status="permission_required">Protected system location — permissions are shown read-only.</StatusPanel>
      ) : (
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap items-center gap-2">
            <Input
              aria-label="New mode (octal)"
              placeholder={p.mode}
              className="w-32 font-mono"
              value={mode}
              onChange={(e) => setMode(e.target.value)}
            />
            <ActionButton action={{ kind: 'chmod', path, mode, recursive: false }} disabled={mode === ''}>
              Set mode
            </ActionButton>
            <ActionButton action={{ kind: 'chmod', path, mode, recursive: true }} disabled={mode === '' || p.dir !== true}>
              Set recursively
            </ActionButton>
          </div>
          <div className="flex flex-wrap items-center gap-2">
            <Input aria-label="New owner" placeholder="owner" className="w-40" value={owner} onChange={(e) => setOwner(e.target.value)} />
            <ActionButton action={{ kind: 'chown', path, owner, recursive: false }} disabled={owner === ''}>
              Change owner (admin)
            </ActionButton>
          </div>
        </div>
      )}
    </div>
  );
}

function PropsView({ path, body }: { path: string; body: (p: FileProps) => React.ReactNode }) {
  const q = useModuleQuery('files.props', { path });
  return <QueryView q={q}>{(p) => p && body(p)}</QueryView>;
}

const ALGOS = ['md5', 'sha1', 'sha256', 'sha512', 'b2'];

function Checksum({ path }: { path: string }) {
  const [algo, setAlgo] = React.useState('sha256');
  const [runs, setRuns] = React.useState(0);
  const q = useModuleQuery('files.checksum', { path, algo }, { enabled: runs > 0, staleTime: Infinity });
  const compute = () => {
    // Each press computes afresh, also for an algorithm computed before.
    if (runs > 0) void q.refetch();
    setRuns((n) => n + 1);
  };
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <Select aria-label="Algorithm" value={algo} onChange={(e) => setAlgo(e.target.value)}>
          {ALGOS.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </Select>
        <Button onClick={compute}>Compute</Button>
      </div>
      {runs > 0 && (
        <QueryView q={q}>
          {(c) => <CodeBlock value={`${c.algo}  ${c.hash}`} />}
        </QueryView>
      )}
    </div>
  );
}

export function DetailsDialog({ path, onClose }: { path: string; onClose: () => void }) {
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent wide aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle className="break-all">{path}</DialogTitle>
        </DialogHeader>
        <Tabs defaultValue="preview">
          <TabsList>
            <TabsTrigger value="preview">
              <Eye aria-hidden />
              Preview
            </TabsTrigger>
            <TabsTrigger value="props">
              <Info aria-hidden />
              Properties
            </TabsTrigger>
            <TabsTrigger value="perm">
              <Lock aria-hidden />
              Permissions & owner
            </TabsTrigger>
            <TabsTrigger value="hash">
              <Hash aria-hidden />
              Checksum
            </TabsTrigger>
          </TabsList>
          <TabsContent value="preview">
            <Preview path={path} />
          </TabsContent>
          <TabsContent value="props">
            <PropsView path={path} body={(p) => <Properties p={p} />} />
          </TabsContent>
          <TabsContent value="perm">
            <PropsView path={path} body={(p) => <Permissions p={p} path={path} />} />
          </TabsContent>
          <TabsContent value="hash">
            <Checksum path={path} />
          </TabsContent>
        </Tabs>
      </DialogContent>
    </Dialog>
  );
}
