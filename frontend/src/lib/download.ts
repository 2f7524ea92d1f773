// Saving a file the page generated. In the window the shell's download
// handler stores it in the user's download folder under a name no other file
// has and answers with a "download" event, which becomes the toast naming
// the path (or saying why it failed). In a plain browser its own download
// manager saves the file and only the name is known here.
import { isDesktop } from './bridge';
import { useUiStore } from './store';
import { textOrUndefined } from './text';

type Store = typeof useUiStore;

/** What the window reports about one download. */
export interface DownloadEvent {
  name?: string;
  path?: string;
  error?: string;
}

// The download reads the object URL after the click has returned.
const REVOKE_AFTER_MS = 60_000;

export function saveFile(name: string, content: string | Blob, mime = 'text/plain', store: Store = useUiStore): void {
  const blob = typeof content === 'string' ? new Blob([content], { type: mime }) : content;
  if (typeof URL.createObjectURL !== 'function') {
    store.getState().toast({ variant: 'error', title: 'Download failed', body: `${name}: this view cannot save files.`, duration: 9000 });
    return;
  }
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  if (!isDesktop()) {
    store.getState().toast({ variant: 'info', title: `Downloaded ${name}`, body: "Saved by the browser in its download folder." });
  }
}

/** The window's report of a finished or failed download, as a toast. */
export function handleDownloadEvent(event: DownloadEvent | null | undefined, store: Store = useUiStore): void {
  if (!event || typeof event !== 'object') return;
  const path = textOrUndefined(event.path);
  if (path) {
    store.getState().toast({ variant: 'success', title: 'Download saved', body: path, duration: 8000 });
    return;
  }
  const name = textOrUndefined(event.name);
  const why = textOrUndefined(event.error) ?? 'The file could not be saved.';
  store.getState().toast({ variant: 'error', title: 'Download failed', body: name ? `${name}: ${why}` : why, duration: 9000 });
}

/** A reply saved as a file: its data (the whole reply when it has none) as JSON indented by two blanks. */
export function replyDataJson(reply: unknown): string {
  const body =
    reply !== null && typeof reply === 'object' && !Array.isArray(reply) && Object.hasOwn(reply, 'data')
      ? (reply as { data: unknown }).data
      : reply;
  return JSON.stringify(body, null, 2);
}
