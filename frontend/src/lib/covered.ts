// A page under a dialog is not looked at: its timed refetches pause as they
// do while the window is hidden, and what went stale is fetched again when
// the dialog closes, as when the window shows again.
import { focusManager } from '@tanstack/react-query';

/** Whether a dialog stands over the page: one in a layer of its own at the document's top level. */
export function dialogOver(doc: Document = document): boolean {
  for (const el of Array.from(doc.body.children)) {
    if (el.id === 'root') continue;
    if (el.matches('[role="dialog"], [role="alertdialog"]') || el.querySelector('[role="dialog"], [role="alertdialog"]')) return true;
  }
  return false;
}

/**
 * Watches the document's top level, where dialogs open, and tells the query
 * cache the page is out of sight while one is open. Returns the undoing.
 */
export function watchDialogs(doc: Document = document): () => void {
  let covered = false;
  const check = () => {
    const now = dialogOver(doc);
    if (now === covered) return;
    covered = now;
    focusManager.setFocused(now ? false : undefined);
  };
  const observer = new MutationObserver(check);
  // Only the top level: a live page's own changes every second are not looked at.
  observer.observe(doc.body, { childList: true });
  check();
  return () => {
    observer.disconnect();
    if (covered) focusManager.setFocused(undefined);
  };
}
