import * as React from 'react';
import { HardDriveDownload } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView, StatusPanel } from '@/components/query-view';
import { Input } from '@/components/ui/input';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { FolderPicker } from '@/shared/bits';
import { SectionCard } from '@/shared/page-header';
import { engineRows } from './backup';

export function SystemTab() {
  const tools = useModuleQuery('backup.tools');
  const media = useModuleQuery('backup.recovery_media');
  const [folder, setFolder] = React.useState('');
  const [comment, setComment] = React.useState('Before maintenance');
  return (
    <QueryView q={tools} empty={() => false}>
      {(t) => (
        <div className="grid gap-6 lg:grid-cols-2">
          <SectionCard title="Backup types explained" className="lg:col-span-2">
            <KeyValueGrid data={(t.kinds ?? {}) as Record<string, unknown>} />
          </SectionCard>
          <SectionCard
            title="System configuration backup"
            description="/etc + package selections (requires administrator). Secrets like /etc/shadow, SSH host keys and Wi-Fi passwords are excluded."
          >
            <div className="flex flex-col gap-3">
              <FolderPicker label="Configuration backup folder" button="Use folder" onSubmit={setFolder} />
              <div>
                <ActionButton
                  icon={<HardDriveDownload aria-hidden />}
                  disabled={folder === ''}
                  action={{ kind: 'system_config_backup', dest: folder }}
                >
                  Back up system configuration to {folder === '' ? '…' : folder}
                </ActionButton>
              </div>
            </div>
          </SectionCard>
          <SectionCard
            title="System snapshot (Timeshift)"
            description="Snapshots system files so a broken update can be rolled back. Not a backup of personal files."
          >
            <div className="flex flex-col gap-3">
              {t.timeshift === true ? (
                <div className="flex flex-wrap items-center gap-2">
                  <Input aria-label="Snapshot comment" className="max-w-xs" value={comment} onChange={(e) => setComment(e.target.value)} />
                  <ActionButton action={{ kind: 'timeshift_create', comment }}>Create snapshot</ActionButton>
                </div>
              ) : (
                <StatusPanel status="missing_dependency">Timeshift is not installed (sudo apt install timeshift).</StatusPanel>
              )}
              {t.btrfs_root === true && (
                <p className="text-[13px]">Root filesystem is Btrfs: filesystem snapshots are available.</p>
              )}
            </div>
          </SectionCard>
          <SectionCard title="Bootable recovery media">
            <QueryView q={media} empty={() => false}>
              {(m) => {
                const installed = m.tools.map(textOf);
                return (
                  <div className="flex flex-col gap-3 text-[13px]">
                    <ol className="list-decimal space-y-1 pl-5">
                      {m.steps.map((s, i) => (
                        <li key={i}>{s}</li>
                      ))}
                    </ol>
                    <p>Installed tools: {installed.length > 0 ? installed.join(', ') : 'none'}</p>
                  </div>
                );
              }}
            </QueryView>
          </SectionCard>
          <SectionCard title="Available engines">
            <KeyValueGrid cols={1} fields={engineRows(t).map(([label, on]) => [label, on])} />
          </SectionCard>
        </div>
      )}
    </QueryView>
  );
}
