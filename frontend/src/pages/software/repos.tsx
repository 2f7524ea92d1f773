import * as React from 'react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Input } from '@/components/ui/input';
import { useModuleQuery } from '@/lib/query';
import type { FlatpakRemote } from '@/lib/queries';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { ppaName } from './software-model';

type Row = Record<string, unknown>;

const REPO_COLUMNS: Column<Row>[] = [
  { key: 'file', label: 'File', className: 'font-mono text-xs break-all' },
  { key: 'uris', label: 'URI', render: (r) => textOf(r.uris) || textOf(r.line), text: (r) => textOf(r.uris) || textOf(r.line) },
  { key: 'suites', label: 'Suites' },
  { key: 'components', label: 'Components' },
  { key: 'enabled', label: 'Enabled', render: (r) => <StatusBadge s={r.enabled === true ? 'enabled' : r.enabled === false ? 'disabled' : null} /> },
  { key: 'signed_by', label: 'Key' },
  { key: 'ppa', label: 'PPA' },
];

const REMOTE_COLUMNS: Column<FlatpakRemote>[] = [
  { key: 'name', label: 'Name' },
  { key: 'title', label: 'Title' },
  { key: 'url', label: 'URL' },
];

function AptRepos() {
  const q = useModuleQuery('software.repos');
  const [ppa, setPpa] = React.useState('');
  return (
    <QueryView q={q} empty={(d) => !d || typeof d !== 'object'}>
      {(d) => (
        <div className="flex flex-col gap-3">
          <div className="flex flex-wrap items-center gap-2">
            <Input aria-label="PPA" placeholder="ppa:owner/name" className="w-64" value={ppa} onChange={(e) => setPpa(e.target.value)} />
            <ActionButton action={{ kind: 'add_ppa', ppa }} disabled={ppa === ''}>
              Add PPA
            </ActionButton>
          </div>
          <DataTable
            columns={REPO_COLUMNS}
            rows={Array.isArray(d.repositories) ? d.repositories : []}
            rowKey={(_r, i) => String(i)}
            actions={(r) => (textOf(r.ppa) ? <ActionButton action={{ kind: 'remove_ppa', ppa: ppaName(r) }}>Remove PPA</ActionButton> : null)}
          />
          {d.legacy_trusted_gpg === true && (
            <StatusPanel status="partial" title="Legacy /etc/apt/trusted.gpg keyring is present (deprecated)." />
          )}
        </div>
      )}
    </QueryView>
  );
}

function FlatpakRemotes() {
  const q = useModuleQuery('software.flatpak_remotes');
  return (
    <SectionCard title="Flatpak remotes">
      <QueryView q={q}>
        {(rows) => (
          <div className="flex flex-col gap-3">
            <div>
              <ActionButton action={{ kind: 'flatpak_add_flathub' }}>Add Flathub</ActionButton>
            </div>
            <DataTable
              columns={REMOTE_COLUMNS}
              rows={rows ?? []}
              rowKey={(r) => textOf(r.name)}
              search={false}
              actions={(r) => <ActionButton action={{ kind: 'flatpak_remote_remove', remote: textOf(r.name) }}>Remove</ActionButton>}
            />
          </div>
        )}
      </QueryView>
    </SectionCard>
  );
}

export function ReposTab() {
  return (
    <div className="flex flex-col gap-6">
      <AptRepos />
      <FlatpakRemotes />
    </div>
  );
}
