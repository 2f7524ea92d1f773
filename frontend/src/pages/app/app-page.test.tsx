import { describe, expect, it } from 'vitest';
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useConfirmStore } from '@/lib/confirm';
import { useUiStore } from '@/lib/store';
import { envelope } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { LAYOUTS as DASHBOARD_LAYOUTS, MONITOR_CHOICES } from '../dashboard/dashboard';
import { MONITOR_SECS } from './app';
import { ApiTab } from './api-tab';
import { DiagnosticsTab } from './diagnostics-tab';
import { GeneralTab } from './general';
import { PermissionsTab } from './info-tabs';
import { PluginsTab } from './plugins-tab';

const status = envelope({
  enabled: true,
  port: 47821,
  listening: true,
  error: null,
  base_url: 'http://127.0.0.1:47821/v1',
  scopes: [],
  keys: 1,
  queries: 212,
  security: 'Bound to 127.0.0.1 only',
});
const keys = envelope([{ id: 'k1', name: 'home-assistant', prefix: 'zq_abcd1…', scopes: ['read'], created: '2026-12-15T09:00:00Z', last_used: null }]);

const answer = async (yes: boolean) => {
  await waitFor(() => expect(useConfirmStore.getState().shown).not.toBeNull());
  const shown = useConfirmStore.getState().shown!;
  shown.answer(yes);
  return shown;
};

describe('local API tab', () => {
  it('shows a new key once; Escape discards it like Done', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({
      queries: {
        'api.status': status,
        'api.keys': keys,
        'api.usage': envelope([]),
        'api.create_key': envelope({ id: 'k2', key: 'zq_SECRET_full_key_value', note: 'Store it now.' }),
      },
    });
    renderWithClient(<ApiTab />);
    const create = await screen.findByRole('button', { name: 'Create key' });
    await user.type(screen.getByLabelText('Key name'), '   ');
    expect(create).toBeDisabled();
    await user.clear(screen.getByLabelText('Key name'));
    await user.type(screen.getByLabelText('Key name'), 'k1');
    await user.click(screen.getByLabelText('Also allow file browsing (files scope)'));
    await user.click(create);
    expect(bridge.queryCalls('api.create_key')[0][1].args).toEqual({ name: 'k1', scopes: ['read', 'files'] });
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('zq_SECRET_full_key_value')).toBeInTheDocument();
    expect(screen.getByText('212 read-only endpoints')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByText('zq_SECRET_full_key_value')).toBeNull());
    expect(screen.getByLabelText('Key name')).toHaveValue('');
  });

  it('revoking asks with the name in curly quotes; cancelling sends nothing', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({ queries: { 'api.status': status, 'api.keys': keys, 'api.usage': envelope([]), 'api.revoke_key': envelope({ revoked: 'k1' }) } });
    renderWithClient(<ApiTab />);
    expect(await screen.findByText('never')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Revoke' }));
    const shown = await answer(false);
    expect(shown.title).toBe('Revoke key “home-assistant”?');
    expect(bridge.queryCalls('api.revoke_key')).toHaveLength(0);
    await user.click(screen.getByRole('button', { name: 'Revoke' }));
    await answer(true);
    await waitFor(() => expect(bridge.queryCalls('api.revoke_key')[0][1].args).toEqual({ id: 'k1' }));
  });

  it('shows Apply only while the typed port differs from the stored one', async () => {
    const user = userEvent.setup();
    installMockBridge({ queries: { 'api.status': status, 'api.keys': envelope([]), 'api.usage': envelope([]) } });
    useUiStore.getState().setPrefs({ api_port: 50000 });
    renderWithClient(<ApiTab />);
    const port = await screen.findByLabelText('API port');
    expect(port).toHaveValue(50000);
    await user.clear(port);
    await user.type(port, '50001');
    expect(screen.getByRole('button', { name: 'Apply' })).toBeInTheDocument();
    await user.clear(port);
    await user.type(port, '50000');
    expect(screen.queryByRole('button', { name: 'Apply' })).toBeNull();
  });
});

describe('preferences', () => {
  it('a refused save leaves the store as it was and says why', async () => {
    const user = userEvent.setup();
    installMockBridge({
      queries: { 'app.save_prefs': new Reject({ code: 'invalid_input', message: 'Font scale 0.8–1.6' }) },
    });
    useUiStore.getState().setPrefs({ reduce_motion: false });
    renderWithClient(<GeneralTab />);
    await user.click(screen.getByRole('switch', { name: 'Reduce motion' }));
    await waitFor(() => expect(useUiStore.getState().toasts.at(-1)?.title).toBe('Preferences not saved'));
    expect(useUiStore.getState().toasts.at(-1)?.body).toContain('Font scale 0.8–1.6');
    expect(useUiStore.getState().prefs).toEqual({ reduce_motion: false });
    expect(screen.getByRole('switch', { name: 'Reduce motion' })).toHaveAttribute('aria-checked', 'false');
  });

  it('saves the changed field only and takes the saved whole into the store', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({
      queries: { 'app.save_prefs': (a: Record<string, unknown>) => envelope({ theme: 'dark', ...(a.prefs as object) }) },
    });
    useUiStore.getState().setPrefs({ theme: 'dark' });
    renderWithClient(<GeneralTab />);
    // Prefs without record_history show it on; turning it off sends false.
    await user.click(screen.getByRole('switch', { name: 'Record history' }));
    await waitFor(() => expect(useUiStore.getState().prefs).toEqual({ theme: 'dark', record_history: false }));
    expect(bridge.queryCalls('app.save_prefs')[0][1].args).toEqual({ prefs: { record_history: false } });
    // An emptied threshold saves 0 when the field is left.
    await user.clear(screen.getByLabelText('Low storage threshold'));
    await user.tab();
    await waitFor(() => expect(bridge.queryCalls('app.save_prefs')[1][1].args).toEqual({ prefs: { thresholds: { disk_free_pct: 0 } } }));
  });
});

describe('general tab texts', () => {
  it('names what local-only blocks, and offers the Dashboard\'s layouts and the monitoring steps', async () => {
    installMockBridge({ queries: {} });
    useUiStore.getState().setPrefs({ dashboard: { layout: 'single' } });
    renderWithClient(<GeneralTab />);
    const row = (await screen.findByText('Local-only mode')).parentElement as HTMLElement;
    for (const blocked of ['network tests', 'speed test', 'online changelogs', 'firmware metadata refresh', 'release check', 'developer-tool update checks']) {
      expect(row).toHaveTextContent(blocked);
    }
    const layout = screen.getByRole('combobox', { name: 'Dashboard layout' });
    expect(layout).toHaveTextContent('Single column');
    await userEvent.click(layout);
    expect((await screen.findAllByRole('option')).map((o) => o.textContent)).toEqual(['Comfortable', 'Compact', 'Single column']);
    expect(DASHBOARD_LAYOUTS.map(([, label]) => label)).toEqual(['Comfortable', 'Compact', 'Single column']);
    expect([...MONITOR_CHOICES]).toEqual([...MONITOR_SECS]);
    expect([...MONITOR_SECS]).toEqual([1, 2, 5, 10, 30, 60]);
  });
});

describe('bug report', () => {
  it('a refused report says why in a toast and shows no "Report created"', async () => {
    const user = userEvent.setup();
    installMockBridge({
      queries: {
        'app.diagnostics': envelope({}),
        'app.bug_report': new Reject({ code: 'invalid_input', message: 'Choose a folder in your home or on removable media' }),
      },
    });
    renderWithClient(<DiagnosticsTab />);
    await user.type(await screen.findByLabelText('Report folder'), '/etc');
    await user.click(screen.getByRole('button', { name: 'Create report' }));
    await waitFor(() => expect(useUiStore.getState().toasts.at(-1)?.title).toBe('Could not create the report'));
    expect(useUiStore.getState().toasts.at(-1)?.body).toContain('Choose a folder in your home or on removable media');
    expect(screen.queryByText('Report created')).toBeNull();
  });
});

describe('permissions', () => {
  it.each([
    [false, 'The app runs as your normal user — never as root.', null],
    [true, null, 'Warning: this window is running as root'],
  ])('running as root %s', async (root, calm, warning) => {
    installMockBridge({
      queries: {
        'app.capabilities': envelope({ os: { supported: true, running_as_root: root }, capabilities: [] }),
        'app.version': envelope({ helper: null, polkit_policy_installed: false }),
        'app.first_run': envelope({ groups: ['adm', 'sudo'], admin: true, journal_access: true }),
      },
    });
    renderWithClient(<PermissionsTab />);
    expect(await screen.findByText('not found')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByText('adm, sudo')).toBeInTheDocument());
    if (warning) await screen.findByText(new RegExp(warning));
    expect(screen.queryByText('The app runs as your normal user — never as root.') !== null).toBe(calm !== null);
  });
});

describe('plugins', () => {
  const plugins = envelope({
    api: 'A plugin is a folder…',
    dir: '/home/u/.local/share/zerlap-orvan/plugins',
    plugins: [
      { dir: '/home/u/.local/share/zerlap-orvan/plugins/demo', valid: true, manifest: { id: 'demo', name: 'Demo', version: '1.0', description: 'Says hi', provider: 'bin/run.sh', args: ['--json'] } },
      { dir: '/home/u/.local/share/zerlap-orvan/plugins/broken', valid: false, error: 'plugin.json missing' },
    ],
  });

  it('install shows the provider and its arguments first; cancelling installs nothing', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({
      queries: {
        'app.plugins': plugins,
        'files.preview': envelope({ kind: 'text', text: '{"id":"x","provider":"run.py","args":["a b"]}', truncated: false, size: 40, note: '' }),
        'app.plugin_install': envelope({ installed: {} }),
      },
    });
    renderWithClient(<PluginsTab />);
    await user.type(await screen.findByLabelText('Plugin folder'), '/home/u/src/x');
    await user.click(screen.getByRole('button', { name: 'Install' }));
    const shown = await answer(false);
    expect(bridge.queryCalls('files.preview')[0][1].args).toEqual({ path: '/home/u/src/x/plugin.json' });
    expect(shown.body).toBe("Runs as your user: /home/u/src/x/run.py 'a b'");
    expect(bridge.queryCalls('app.plugin_install')).toHaveLength(0);
  });

  it('the first run asks with the resolved provider, later runs do not; invalid plugins get no buttons', async () => {
    const user = userEvent.setup();
    const bridge = installMockBridge({ queries: { 'app.plugins': plugins, 'app.plugin_run': envelope({ plugin: {}, output: { hello: 'world' } }) } });
    renderWithClient(<PluginsTab />);
    expect(await screen.findByText('plugin.json missing')).toBeInTheDocument();
    expect(screen.getAllByRole('button', { name: 'Run' })).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: 'Run' }));
    const shown = await answer(true);
    expect(shown.body).toBe('Runs as your user: /home/u/.local/share/zerlap-orvan/plugins/demo/bin/run.sh --json');
    await screen.findByText(/"hello": "world"/);
    await user.click(screen.getByRole('button', { name: 'Run' }));
    await waitFor(() => expect(bridge.queryCalls('app.plugin_run')).toHaveLength(2));
    expect(useConfirmStore.getState().shown).toBeNull();
  });
});
