import { QueryView, StatusPanel } from '@/components/query-view';
import { KeyValueGrid } from '@/components/ui/values';
import type { Capability, FirstRunInfo, OsSupport, VersionInfo } from '@/lib/queries';
import { useModuleQuery } from '@/lib/query';
import { StatusBadge } from '@/shared/bits';
import { DataTable } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { capabilityStatus } from './app';

export function osLine(os: OsSupport): string {
  const desktop = os.desktop, type = os.session_type;
  const session = desktop && type ? `${desktop} (${type})` : desktop || type || 'no desktop session';
  let line = `${os.message} · Session: ${session}`;
  if (os.running_as_root === true) line += ' · WARNING: running as root';
  return line;
}

export function CapabilitiesTab() {
  const caps = useModuleQuery('app.capabilities');
  return (
    <QueryView q={caps} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-4">
          {d.os && (
            <StatusPanel status={d.os.supported ? 'partial' : 'permission_required'} title={d.os.pretty}>
              {osLine(d.os)}
            </StatusPanel>
          )}
          <DataTable<Capability>
            rows={Array.isArray(d.capabilities) ? d.capabilities : []}
            rowKey={(c) => c.id}
            columns={[
              { key: 'name', label: 'Integration' },
              { key: 'features', label: 'Enables' },
              { key: 'status', label: 'Status', render: (c) => <StatusBadge s={capabilityStatus(c.status)} />, text: (c) => capabilityStatus(c.status) },
              { key: 'reason', label: 'Detail' },
              { key: 'install', label: 'How to install', className: 'font-mono text-xs' },
            ]}
          />
        </div>
      )}
    </QueryView>
  );
}

export const ROOT_WARNING =
  'Warning: this window is running as root. Run Zerlap Orvan as your normal user: as root every view and change runs with full rights and files it writes become root-owned.';

export function PermissionsTab() {
  const version = useModuleQuery('app.version');
  const firstRun = useModuleQuery('app.first_run');
  const caps = useModuleQuery('app.capabilities');
  const asRoot = caps.data?.os?.running_as_root === true;
  return (
    <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
      <SectionCard title="How permissions work">
        <ul className="mt-2 list-disc space-y-1.5 pl-5 text-[13px]">
          {asRoot ? (
            <li className="font-medium text-warning">{ROOT_WARNING}</li>
          ) : (
            <li>The app runs as your normal user — never as root.</li>
          )}
          <li>Read-only views use files and APIs your user can read.</li>
          <li>System changes are typed, allowlisted operations. Each shows a preview and asks for confirmation; destructive ones require typing a phrase.</li>
          <li>
            Operations that need root run through a small helper via <b>PolicyKit (pkexec)</b>; the helper re-validates the request and refuses anything
            else. Many tools (systemctl, hostnamectl, snap, fwupdmgr) ask PolicyKit themselves.
          </li>
          <li>Secrets (Wi-Fi/user passwords) are passed on stdin, never on the command line or in logs.</li>
        </ul>
      </SectionCard>
      <SectionCard title="This installation">
        <div className="flex flex-col gap-3">
          <QueryView<VersionInfo> q={version} empty={() => false}>
            {(v) => (
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Privileged helper', v.helper || 'not found'],
                  ['PolicyKit policy installed', v.polkit_policy_installed],
                ]}
              />
            )}
          </QueryView>
          <QueryView<FirstRunInfo> q={firstRun} empty={() => false}>
            {(f) => (
              <KeyValueGrid
                cols={1}
                fields={[
                  ['Your groups', Array.isArray(f.groups) ? f.groups.join(', ') : null],
                  ['Can authorise admin operations (sudo group)', f.admin],
                  ['Can read system logs (adm group)', f.journal_access],
                ]}
              />
            )}
          </QueryView>
        </div>
      </SectionCard>
    </div>
  );
}
