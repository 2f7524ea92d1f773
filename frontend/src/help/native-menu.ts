// Apart from the help tables, so that the shell can ask it before the help card has loaded.

/** Whether a right click belongs to the browser's own menu (copy and paste). */
export function wantsNativeMenu(target: Element | null, selection: string): boolean {
  if (selection.trim() !== '') return true;
  const field = target?.closest('input, textarea, [contenteditable=""], [contenteditable="true"]');
  if (!field) return false;
  if (field.tagName.toLowerCase() === 'input') {
    const type = (field as HTMLInputElement).type;
    return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(type);
  }
  return true;
}
