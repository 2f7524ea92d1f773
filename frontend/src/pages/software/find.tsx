import * as React from 'react';
import { Download, Search } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { QueryView } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { useModuleQuery } from '@/lib/query';
import { textOf } from '@/lib/text';
import { DataTable, type Column } from '@/shared/data-table';
import { flatpakRemote, snapClassic } from './software-model';

type Row = Record<string, unknown>;

const COLUMNS: Column<Row>[] = [
  { key: 'name', label: 'Name' },
  { key: 'summary', label: 'Summary' },
  { key: 'version', label: 'Version' },
  {
    key: 'publisher',
    label: 'Publisher',
    render: (r) =>
      textOf(r.publisher) ? (
        <span className="inline-flex items-center gap-1.5">
          {textOf(r.publisher)}
          {r.verified === 'verified' && <Badge variant="success">verified</Badge>}
        </span>
      ) : (
        '—'
      ),
  },
  { key: 'installed', label: 'Installed', render: (r) => (r.installed === true ? <Badge variant="success">installed</Badge> : null) },
];

interface Submitted {
  q: string;
  source: string;
}

function Results({ search }: { search: Submitted }) {
  // One "classic" tick shared by every snap row.
  const [classic, setClassic] = React.useState(false);
  const q = useModuleQuery('software.search', search);
  const install = (r: Row) => {
    const name = textOf(r.name);
    const icon = <Download aria-hidden />;
    if (search.source === 'apt') {
      return r.installed === true ? null : (
        <ActionButton action={{ kind: 'apt_install', packages: [name] }} icon={icon}>
          Install
        </ActionButton>
      );
    }
    if (search.source === 'snap') {
      return (
        <>
          <label className="flex items-center gap-1.5 text-xs">
            <Checkbox checked={classic} onCheckedChange={setClassic} />
            classic
          </label>
          <ActionButton action={{ kind: 'snap_install', name, classic: snapClassic(classic, r.confinement) }} icon={icon}>
            Install
          </ActionButton>
        </>
      );
    }
    if (search.source === 'flatpak') {
      return (
        <ActionButton action={{ kind: 'flatpak_install', remote: flatpakRemote(r.remote), app: name }} icon={icon}>
          Install
        </ActionButton>
      );
    }
    return null;
  };
  return (
    <QueryView q={q}>
      {(rows) => (
        <DataTable
          columns={COLUMNS}
          rows={rows ?? []}
          rowKey={(r) => `${textOf(r.name)}${textOf(r.source)}`}
          actions={search.source === 'installed' ? undefined : install}
        />
      )}
    </QueryView>
  );
}

export function FindTab() {
  const [text, setText] = React.useState('');
  const [source, setSource] = React.useState('apt');
  const [submitted, setSubmitted] = React.useState<Submitted | null>(null);
  return (
    <div className="flex flex-col gap-3">
      <form
        className="flex flex-wrap items-center gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          setSubmitted({ q: text, source });
        }}
      >
        <Input aria-label="Search" placeholder="Search packages…" className="w-72" value={text} onChange={(e) => setText(e.target.value)} />
        <Select aria-label="Source" title="Source" value={source} onChange={(e) => setSource(e.target.value)}>
          <option value="apt">APT repositories</option>
          <option value="snap">Snap Store</option>
          <option value="flatpak">Flathub (Flatpak)</option>
          <option value="installed">Installed (all sources)</option>
        </Select>
        <Button type="submit">
          <Search aria-hidden />
          Search
        </Button>
      </form>
      {submitted && <Results search={submitted} />}
    </div>
  );
}
