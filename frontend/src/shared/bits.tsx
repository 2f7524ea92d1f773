import * as React from 'react';
import { ArrowUp, FolderOpen, Trash2 } from 'lucide-react';
import { ActionButton } from '@/components/action-button';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { useModuleQuery } from '@/lib/query';
import { collator } from './table-pipeline';
import { listOf, memberOf, textOf } from '@/lib/text';

type BadgeVariant = 'success' | 'destructive' | 'warning' | 'secondary' | 'default' | 'outline';

const STATUS_WORDS: [BadgeVariant, string[]][] = [
  ['success', ['active', 'running', 'enabled', 'pass', 'ok', 'verified', 'success', 'available', 'connected', 'valid']],
  ['destructive', ['failed', 'fail', 'critical', 'error', 'expired']],
  ['warning', ['warning', 'warn', 'partial', 'expiring', 'suspicious', 'masked']],
  ['secondary', ['inactive', 'disabled', 'exited', 'dead', 'info', 'unsupported']],
  ['default', ['activating']],
];
const VARIANT_OF = new Map<string, BadgeVariant>(STATUS_WORDS.flatMap(([v, words]) => words.map((w) => [w, v])));

export function statusVariant(status: unknown): BadgeVariant {
  return VARIANT_OF.get(textOf(status).toLowerCase()) ?? 'outline';
}

/** Any status word of the back end, coloured by what it means. */
export function StatusBadge({ s }: { s: unknown }) {
  if (s === null || s === undefined || s === '') return <span className="text-muted-foreground">—</span>;
  return <Badge variant={statusVariant(s)}>{textOf(s)}</Badge>;
}

/** Recommendations as badge and text lines, in the order given. */
export function AdviceList({ rows }: { rows: unknown }) {
  return (
    <ul className="flex flex-col gap-2 text-[13px]">
      {listOf(rows).map((r, i) => (
        <li key={i} className="flex items-start gap-2">
          <StatusBadge s={memberOf(r, 'severity')} />
          <span>{textOf(memberOf(r, 'text'))}</span>
        </li>
      ))}
    </ul>
  );
}

export function TrashButton({ paths, invalidate }: { paths: string[]; invalidate?: string[] }) {
  return (
    <ActionButton
      action={{ kind: 'file_trash', paths }}
      icon={<Trash2 aria-hidden />}
      invalidate={invalidate}
      disabled={paths.length === 0}
    >
      Move {paths.length} to Trash
    </ActionButton>
  );
}

export const MAX_SUBFOLDERS = 300;

/** The subfolders of a listing, by name in the user's locale. */
export function subfoldersOf(listing: unknown): { name: string; path: string }[] {
  return listOf(memberOf(listing, 'entries'))
    .filter((e) => memberOf(e, 'dir') === true)
    .map((e) => ({ name: textOf(memberOf(e, 'name')), path: textOf(memberOf(e, 'path')) }))
    .sort((a, b) => collator.compare(a.name, b.name));
}

/** The folder above: the listing's own answer, else the browsed path less its last segment. */
export function parentOf(listing: unknown, browsed: string): string | null {
  const given = memberOf(listing, 'parent');
  if (typeof given === 'string' && given !== '') return given;
  if (browsed === '' || browsed === '/') return null;
  const trimmed = browsed.replace(/\/+$/, '');
  const cut = trimmed.slice(0, trimmed.lastIndexOf('/'));
  return cut === '' ? '/' : cut;
}

export interface FolderPickerProps {
  value?: string;
  onChange?: (path: string) => void;
  onSubmit?: (path: string) => void;
  label?: string;
  button?: string;
}

export function FolderPicker({ value = '', onChange, onSubmit, label = 'Folder', button = 'Scan' }: FolderPickerProps) {
  const [typed, setTyped] = React.useState(value);
  const [browsed, setBrowsed] = React.useState(value);
  const places = useModuleQuery('files.places');
  const listing = useModuleQuery('files.list', { path: browsed, hidden: false }, { enabled: browsed !== '', staleTime: 15_000 });

  const pick = (path: string) => {
    if (!path) return;
    setTyped(path);
    setBrowsed(path);
    onChange?.(path);
  };

  const listed = listing.isError ? undefined : listing.data;
  const subfolders = listed ? subfoldersOf(listed) : [];
  const parent = parentOf(listed, browsed);
  const placeRows = listOf(places.isError ? undefined : places.data).filter((p) => memberOf(p, 'kind') !== 'trash');

  let first = 'No subfolders';
  if (browsed === '') first = 'Pick a place first';
  else if (listing.isLoading) first = 'Loading…';
  else if (subfolders.length > 0) first = `Subfolders (${subfolders.length})…`;

  return (
    <form
      className="flex flex-wrap items-center gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        setBrowsed(typed);
        onChange?.(typed);
        onSubmit?.(typed);
      }}
    >
      <Input
        id="path-input"
        aria-label={label}
        placeholder="Choose a folder…"
        className="min-w-[220px] flex-1 font-mono text-xs sm:max-w-[28rem]"
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
        onBlur={() => {
          if (typed !== '' && typed !== browsed) setBrowsed(typed);
        }}
      />
      <Select aria-label="Places" value="" onChange={(e) => pick(e.target.value)}>
        <option value="">Places…</option>
        {placeRows.map((p, i) => (
          <option key={`${textOf(memberOf(p, 'path'))}-${i}`} value={textOf(memberOf(p, 'path'))}>
            {textOf(memberOf(p, 'name'))}
          </option>
        ))}
      </Select>
      <Button
        type="button"
        variant="outline"
        size="icon"
        aria-label="Parent folder"
        title="Parent folder"
        disabled={parent === null || parent === browsed}
        onClick={() => parent !== null && pick(parent)}
      >
        <ArrowUp aria-hidden />
      </Button>
      {/* One width whatever it says: the box changes its text as the typed folder is left, under the press on the submit button. */}
      <Select
        aria-label="Subfolders"
        className="w-44"
        value=""
        disabled={subfolders.length === 0}
        onChange={(e) => pick(e.target.value)}
      >
        <option value="">{first}</option>
        {subfolders.slice(0, MAX_SUBFOLDERS).map((f, i) => (
          <option key={`${f.path}-${i}`} value={f.path}>
            {f.name}
          </option>
        ))}
      </Select>
      <Button type="submit" disabled={typed === ''}>
        <FolderOpen aria-hidden />
        {button}
      </Button>
    </form>
  );
}
