import * as React from 'react';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Checkbox } from '@/components/ui/checkbox';
import { KeyValueGrid } from '@/components/ui/values';
import { useModuleQuery } from '@/lib/query';
import { listOf, memberOf, textOf } from '@/lib/text';
import { StatusBadge } from '@/shared/bits';
import { DataTable, type Column } from '@/shared/data-table';
import { SectionCard } from '@/shared/page-header';
import { usePainted } from '@/shared/painted';
import { toolStatus, visibleTools } from './devtools';

type Row = Record<string, unknown>;

const TOOL_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Tool' },
  { key: 'kind', label: 'Kind' },
  {
    key: 'installed',
    label: 'Status',
    text: (r) => toolStatus(r).badge,
    render: (r) => {
      const s = toolStatus(r);
      if (s.badge === 'available') return <StatusBadge s="available" />;
      return (
        <span className="flex flex-wrap items-center gap-2">
          <StatusBadge s={s.badge} />
          {s.hint !== '' && <code className="text-xs text-muted-foreground">{s.hint}</code>}
        </span>
      );
    },
  },
  { key: 'version', label: 'Version', className: 'text-xs' },
  { key: 'path', label: 'Path', className: 'font-mono text-xs break-all' },
];

const IDE_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Editor' },
  { key: 'path', label: 'Path', className: 'font-mono text-xs break-all' },
];

const JVM_COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'JVM' },
  { key: 'jdk', label: 'JDK (javac)' },
];

const NODE_COLUMNS: Column<Row>[] = [
  { key: 'version', label: 'Version' },
  { key: 'manager', label: 'Manager' },
  { key: 'active', label: 'Active', render: (r) => (r.active === true ? <Badge>active</Badge> : null) },
];

export function ToolchainsTab() {
  const inventory = useModuleQuery('devtools.inventory');
  const [installedOnly, setInstalledOnly] = React.useState(true);
  return (
    <QueryView q={inventory} empty={() => false}>
      {(d) => (
        <div className="flex flex-col gap-6">
          <DataTable
            rows={visibleTools(d.tools as Row[], installedOnly)}
            rowKey={(r) => textOf(r.command)}
            columns={TOOL_COLUMNS}
            filters={
              <label className="flex items-center gap-2 text-[13px]">
                <Checkbox checked={installedOnly} onCheckedChange={(on) => setInstalledOnly(on === true)} aria-label="Installed only" />
                Installed only
              </label>
            }
          />
          <ToolchainCards data={d} />
          <p className="text-[13px]">
            Python interpreters: {d.python_interpreters.join(', ')}
          </p>
        </div>
      )}
    </QueryView>
  );
}

/** The editors, JVMs and Node.js versions below the tool table: they follow a frame after it. */
function ToolchainCards({ data }: { data: unknown }) {
  const painted = usePainted();
  if (!painted) return null;
  const node = memberOf(data, 'node_versions');
  return (
    <div className="grid gap-6 xl:grid-cols-3">
      <SectionCard title="IDEs & editors">
        <DataTable
          search={false}
          rows={listOf(memberOf(data, 'ides')) as Row[]}
          rowKey={(r) => textOf(r.path)}
          columns={IDE_COLUMNS}
          emptyText="No IDEs detected."
        />
      </SectionCard>
      <SectionCard title="Java runtimes & JDKs">
        <DataTable
          search={false}
          rows={listOf(memberOf(data, 'jvms')) as Row[]}
          rowKey={(r) => textOf(r.name)}
          columns={JVM_COLUMNS}
          emptyText="No JVMs in /usr/lib/jvm."
        />
      </SectionCard>
      <SectionCard title="Node.js versions">
        <div className="flex flex-col gap-3">
          <DataTable
            search={false}
            rows={listOf(memberOf(node, 'installed')) as Row[]}
            rowKey={(r) => `${textOf(r.manager)}-${textOf(r.version)}`}
            columns={NODE_COLUMNS}
            emptyText="No version manager installs."
          />
          <KeyValueGrid
            cols={1}
            fields={[
              ['nvm default', () => memberOf(node, 'nvm_default')],
              ['System node', () => memberOf(node, 'system_node')],
            ]}
          />
          <p className="text-xs text-muted-foreground">{textOf(memberOf(node, 'switching'))}</p>
        </div>
      </SectionCard>
    </div>
  );
}
