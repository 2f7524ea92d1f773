import { QueryView, StatusPanel } from '@/components/query-view';
import { Details, DetailsSummary } from '@/components/ui/details';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { passphraseBadge } from './devtools';

type Row = Record<string, unknown>;

const CONFIG_COLUMNS: Column<Row>[] = [
  { key: 'key', label: 'Key', className: 'font-mono text-xs' },
  { key: 'value', label: 'Value', className: 'font-mono text-xs break-all' },
];

const KEY_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Key' },
  { key: 'type', label: 'Type' },
  { key: 'fingerprint', label: 'Fingerprint', className: 'font-mono text-xs break-all' },
  {
    key: 'passphrase_protected',
    label: 'Passphrase',
    render: (r) => <StatusBadge s={passphraseBadge(r.passphrase_protected)} />,
  },
];

export function GitTab() {
  const git = useModuleQuery('devtools.git');
  const keys = useModuleQuery('security.ssh_keys');
  return (
    <div className="grid gap-6 xl:grid-cols-2">
      <SectionCard title="Git configuration">
        <QueryView q={git}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Version', () => d.version],
                  ['user.name', () => d.user_name],
                  ['user.email', () => d.user_email],
                  ['Default branch', () => d.default_branch],
                  ['Commit signing', () => d.signing],
                  ['Credential helper', () => d.credential_helper],
                  ['Plain-text ~/.git-credentials', () => d.plaintext_credentials_file],
                ]}
              />
              {d.issues.map((issue, i) => (
                <StatusPanel key={i} status="partial">
                  {issue}
                </StatusPanel>
              ))}
              <Details>
                <DetailsSummary>All global settings</DetailsSummary>
                <DataTable
                  search={false}
                  rows={d.config as Row[]}
                  rowKey={(r) => textOf(r.key)}
                  columns={CONFIG_COLUMNS}
                />
              </Details>
            </div>
          )}
        </QueryView>
      </SectionCard>
      <SectionCard title="SSH keys for development">
        <QueryView q={keys} empty={() => false}>
          {(d) => (
            <div className="flex flex-col gap-3">
              <DataTable
                search={false}
                rows={d.keys as Row[]}
                rowKey={(r) => textOf(r.name)}
                columns={KEY_COLUMNS}
                emptyText="No SSH keys. Create one with ssh-keygen -t ed25519."
              />
              <p className="text-xs text-muted-foreground">Private keys are never displayed.</p>
            </div>
          )}
        </QueryView>
      </SectionCard>
    </div>
  );
}
