// What the Files page derives from its inputs and replies: paths, the folder
// tabs, the search object, the file-type shares and colours. Pure.
import { formatNumber } from '@/lib/format';
import type { FileSearchArgs } from '@/lib/queries';

/** A name inside a folder; the root and other folders ending in "/" take no second slash. */
export function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? `${folder}${name}` : `${folder}/${name}`;
}

/** The tab label of a folder: its last component, "/" for the root. */
export function folderLabel(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  if (trimmed === '') return '/';
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

const ARCHIVE = /\.(zip|tar|tgz|gz|xz|zst|bz2)$/i;

export function canExtract(name: string): boolean {
  return ARCHIVE.test(name);
}

export interface FolderTabs {
  /** Empty until a second tab opens: then one tab holds the start folder. */
  paths: string[];
  active: number;
}

export function shownTabs(tabs: FolderTabs, start: string): string[] {
  return tabs.paths.length === 0 ? [start] : tabs.paths;
}

export function openTab(tabs: FolderTabs, start: string): FolderTabs {
  const paths = [...shownTabs(tabs, start), start];
  return { paths, active: paths.length - 1 };
}

/** Closing any tab makes the first one active. */
export function closeTab(tabs: FolderTabs, start: string, index: number): FolderTabs {
  const paths = shownTabs(tabs, start).filter((_p, i) => i !== index);
  return { paths, active: 0 };
}

export function replaceTab(tabs: FolderTabs, start: string, path: string): FolderTabs {
  const paths = [...shownTabs(tabs, start)];
  paths[tabs.active] = path;
  return { paths, active: tabs.active };
}

export const MIB = 1_048_576;

/** A number box for the search: left out when empty, null when not a number (the query decides), else scaled. */
export function searchNumber(text: string, scale = 1): number | null | undefined {
  const t = text.trim();
  if (t === '') return undefined;
  const n = Number(t);
  if (!Number.isFinite(n)) return null;
  // A size in MB becomes whole bytes; a count of days goes as typed, for the back end to judge.
  return scale === 1 ? n : Math.round(n * scale);
}

export interface SearchForm {
  folder: string;
  name: string;
  ext: string;
  type: 'any' | 'file' | 'dir';
  min: string;
  max: string;
  within: string;
  before: string;
  hidden: boolean;
}

export const EMPTY_SEARCH: SearchForm = { folder: '', name: '', ext: '', type: 'any', min: '', max: '', within: '', before: '', hidden: false };

export function searchArgs(form: SearchForm, defaultFolder: string): FileSearchArgs {
  const args: Record<string, unknown> = {
    path: form.folder.trim() === '' ? defaultFolder : form.folder,
    name: form.name,
    ext: form.ext,
    type: form.type,
    hidden: form.hidden,
  };
  const put = (key: string, v: number | null | undefined) => {
    if (v !== undefined) args[key] = v;
  };
  put('min_size', searchNumber(form.min, MIB));
  put('max_size', searchNumber(form.max, MIB));
  put('modified_within_days', searchNumber(form.within));
  put('modified_before_days', searchNumber(form.before));
  return args as unknown as FileSearchArgs;
}

/** Size over total as a percentage; a total of 0 counts as no share. */
export function shareOf(size: number, total: number): number {
  return total > 0 ? (size / total) * 100 : 0;
}

export function shareText(share: number): string {
  return share < 0.1 ? '<0.1%' : `${share.toFixed(1)}%`;
}

/** Bars stay visible: never narrower than half a percent. */
export function barWidth(share: number): string {
  return `${Math.max(share, 0.5)}%`;
}

export function extensionLabel(ext: string): string {
  return ext === '(none)' ? '(no extension)' : `.${ext}`;
}

const COLOURS: Record<string, string> = {
  Images: '#005A9C',
  Video: '#60C1E5',
  Audio: '#8A63D2',
  Documents: '#2F9E6E',
  'Archives & disk images': '#E08A1E',
  'Installers & executables': '#D1495B',
  'Source code': '#1B365D',
  'Build output & libraries': '#3D8FD1',
  'Databases & logs': '#B07D2B',
  Fonts: '#A487E0',
  'Numbered / rotated files': '#7C8A99',
  'No extension': '#A0AEC0',
  Other: '#CBD5E1',
};

export function categoryColour(category: string): string {
  return Object.prototype.hasOwnProperty.call(COLOURS, category) ? COLOURS[category] : '#94A3B8';
}

export function fileCount(n: number): string {
  return `${formatNumber(n)} ${n === 1 ? 'file' : 'files'}`;
}
