import { describe, expect, it } from 'vitest';
import { osLine } from './info-tabs';
import {
  FONT_SCALES,
  apiPort,
  apiState,
  capabilityStatus,
  configToastBody,
  httpStatusVariant,
  keyScopes,
  onUnlessFalse,
  prefOr,
  revokeTitle,
  scaleLabel,
  thresholdNumber,
  visibleWidgets,
  withLayout,
} from './app';
import { commandLine, joinPath, parseManifest, providerCommand, runBody } from './plugins';

describe('text size', () => {
  it('labels every step as its rounded percentage', () => {
    expect(FONT_SCALES.map(scaleLabel)).toEqual(['90%', '100%', '110%', '125%', '140%', '160%']);
  });
});

describe('preference fallbacks', () => {
  it.each([
    [{}, 'record_history', true],
    [{ record_history: false }, 'record_history', false],
    [{ record_history: null }, 'record_history', true],
    [null, 'show_commands', true],
  ])('%j %s shows %s', (prefs, key, on) => {
    expect(onUnlessFalse(prefs, key)).toBe(on);
  });

  it('keeps the stored value only when it has the fallback type', () => {
    expect(prefOr({ font_scale: 1.25 }, 'font_scale', 1)).toBe(1.25);
    expect(prefOr({ font_scale: '1.25' } as never, 'font_scale', 1)).toBe(1);
    expect(prefOr(null, 'theme', 'system')).toBe('system');
  });

  it.each([['', 0], ['  ', 0], ['12', 12], ['7.5', 7.5], ['x', 0]])('threshold %j saves %s', (text, n) => {
    expect(thresholdNumber(text)).toBe(n);
  });

  it('replaces only the layout of the dashboard object and counts visible widgets', () => {
    const prefs = { dashboard: { layout: 'compact', widgets: [{ id: 'a', visible: true }, { id: 'b', visible: false }, { id: 'c', visible: true }] } };
    expect(withLayout(prefs, 'single')).toEqual({ layout: 'single', widgets: prefs.dashboard.widgets });
    expect(withLayout(null, 'single')).toEqual({ layout: 'single' });
    expect(visibleWidgets(prefs)).toBe(2);
    expect(visibleWidgets({})).toBe(0);
  });
});

describe('feature availability and the API tab', () => {
  it.each([
    ['missing_dependency', 'not installed'],
    ['available', 'available'],
    ['unsupported', 'unsupported'],
    [null, ''],
  ])('capability status %j reads %j', (status, text) => {
    expect(capabilityStatus(status)).toBe(text);
  });

  it.each([
    [200, 'success'],
    [401, 'warning'],
    [403, 'warning'],
    [429, 'warning'],
    [500, 'destructive'],
    [503, 'destructive'],
    ['200', 'warning'],
  ])('HTTP %j is %s', (status, variant) => {
    expect(httpStatusVariant(status)).toBe(variant);
  });

  it('asks to revoke a key with its name in curly quotes', () => {
    expect(revokeTitle('home-assistant')).toBe('Revoke key “home-assistant”?');
  });

  it('asks for the read scope first, files only when ticked', () => {
    expect(keyScopes(false)).toEqual(['read']);
    expect(keyScopes(true)).toEqual(['read', 'files']);
  });

  it.each([
    [{ listening: true, enabled: true }, 'running'],
    [{ listening: false, enabled: true }, 'failed'],
    [{ listening: false, enabled: false }, 'disabled'],
    [undefined, 'disabled'],
  ])('API %j is %s', (s, word) => {
    expect(apiState(s)).toBe(word);
  });

  it('reads the stored port, else 47821', () => {
    expect(apiPort(9000)).toBe(9000);
    expect(apiPort(undefined)).toBe(47821);
    expect(apiPort('9000')).toBe(47821);
  });
});

describe('configuration toasts', () => {
  it.each([
    [{ path: '/home/u/x.json' }, '/home/u/x.json'],
    [{ reset: true, backup: '/c/settings.json.bak' }, '/c/settings.json.bak'],
    [{ imported: ['settings.json', 'alerts.json'], previous_backed_up_to: '/c/b' }, 'Imported: settings.json, alerts.json'],
    [{}, undefined],
    [null, undefined],
  ])('%j says %j', (data, body) => {
    expect(configToastBody(data)).toBe(body);
  });
});

describe('plugin provider shown before it runs', () => {
  it.each([
    ['/home/u/plug', 'bin/run.sh', '/home/u/plug/bin/run.sh'],
    ['/home/u/plug/', './run', '/home/u/plug/run'],
    ['/home/u/plug', 'bin/../run', '/home/u/plug/run'],
    ['/home/u/plug', '../../etc/x', '/home/etc/x'],
  ])('%s + %s resolves to %s', (folder, rel, path) => {
    expect(joinPath(folder, rel)).toBe(path);
  });

  it('shows the provider path with its arguments, quoted where they hold blanks', () => {
    const c = providerCommand('/p/demo', { provider: 'run.sh', args: ['--json', 'two words', "it's"] });
    expect(c).toEqual({ path: '/p/demo/run.sh', args: ['--json', 'two words', "it's"] });
    expect(commandLine(c!)).toBe(`/p/demo/run.sh --json 'two words' 'it'\\''s'`);
    expect(runBody(c)).toBe(`Runs as your user: /p/demo/run.sh --json 'two words' 'it'\\''s'`);
  });

  it('says why the provider cannot be shown', () => {
    expect(providerCommand('/p', { name: 'x' })).toBeNull();
    expect(parseManifest('{oops')).toEqual({ error: 'plugin.json is not valid JSON' });
    expect(parseManifest('[1]')).toEqual({ error: 'plugin.json is not a JSON object' });
    expect(runBody(null, 'plugin.json is not valid JSON')).toContain('(plugin.json is not valid JSON)');
  });
});

describe('osLine', () => {
  const os = { message: 'Supported', pretty: 'Debian 12', supported: true, running_as_root: false };
  it.each<[string, unknown, unknown, string]>([
    ['desktop and type', 'GNOME', 'wayland', 'Supported · Session: GNOME (wayland)'],
    ['a type only', null, 'tty', 'Supported · Session: tty'],
    ['no session at all', null, null, 'Supported · Session: no desktop session'],
    ['empty texts', '', '', 'Supported · Session: no desktop session'],
  ])('%s', (_name, desktop, session_type, want) =>
    expect(osLine({ ...os, desktop, session_type } as unknown as Parameters<typeof osLine>[0])).toBe(want));
});
