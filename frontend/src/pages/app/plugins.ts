// What a plugin would run, shown before it is installed or first run.

/** Joins a folder and a relative path and folds "." and ".." the way the path reads. */
export function joinPath(folder: string, rel: string): string {
  const parts: string[] = [];
  for (const seg of `${folder}/${rel}`.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') parts.pop();
    else parts.push(seg);
  }
  return `/${parts.join('/')}`;
}

/** Quotes an argument that holds blanks or quotes, so the line reads as what runs. */
function shellWord(arg: string): string {
  return /^[A-Za-z0-9_./:=@%+,-]+$/.test(arg) ? arg : `'${arg.replace(/'/g, `'\\''`)}'`;
}

export interface ProviderCommand {
  path: string;
  args: string[];
}

/** The provider of a manifest inside its folder, and its arguments. */
export function providerCommand(folder: string, manifest: unknown): ProviderCommand | null {
  if (manifest === null || typeof manifest !== 'object') return null;
  const m = manifest as { provider?: unknown; args?: unknown };
  if (typeof m.provider !== 'string' || m.provider === '') return null;
  const args = Array.isArray(m.args) ? m.args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))) : [];
  return { path: joinPath(folder, m.provider), args };
}

export function commandLine(c: ProviderCommand): string {
  return [c.path, ...c.args].map(shellWord).join(' ');
}

/** The manifest in a plugin.json text, or the reason it cannot be read. */
export function parseManifest(text: unknown): { manifest: Record<string, unknown> } | { error: string } {
  if (typeof text !== 'string') return { error: 'plugin.json is not a text file' };
  try {
    const v: unknown = JSON.parse(text);
    if (v === null || typeof v !== 'object' || Array.isArray(v)) return { error: 'plugin.json is not a JSON object' };
    return { manifest: v as Record<string, unknown> };
  } catch {
    return { error: 'plugin.json is not valid JSON' };
  }
}

/** The confirmation body: what will run, as the user, or why that cannot be shown. */
export function runBody(c: ProviderCommand | null, reason?: string): string {
  if (!c) return `The provider cannot be shown${reason ? ` (${reason})` : ''}; the install checks the plugin and refuses a provider outside its folder.`;
  return `Runs as your user: ${commandLine(c)}`;
}
