// Network page with fixture replies: no NetworkManager here.
const LOCAL_ONLY = 'Local-only mode is enabled (App Settings → Privacy); internet tests are disabled.';

const plan = (title, details = [], over = {}) => ({
  title,
  summary: 'NetworkManager',
  details,
  warnings: [],
  risk: 'medium',
  privileged: false,
  polkit: true,
  confirm_phrase: null,
  commands: [],
  ...over,
});

export default async function (h) {
  const { open, check, expect, envelope, fixture } = h;
  const dialog = (page) => page.getByRole('dialog');
  const tab = (page, name) => page.getByRole('tab', { name }).click();
  const rowOf = (page, text) => page.locator('tr', { hasText: text });

  {
    const { page, context } = await open({
      page: 'network',
      queries: {
        'network.interfaces': fixture('network.interfaces'),
        'network.routes': fixture('network.routes'),
        'network.wifi': fixture('network.wifi@hidden-open'),
        'network.saved': fixture('network.saved'),
        'network.dns': fixture('network.dns'),
        'network.vpn': fixture('network.vpn'),
        // The fixture machine has no GNOME desktop to ask for its proxy settings.
        'network.proxy': fixture('network.proxy@gnome-manual'),
      },
      plans: {
        conn_up: plan("Connect 'office'"),
        conn_down: plan("Disconnect 'HomeNet'"),
        conn_delete: plan("Forget 'Wired connection 1'", [], { risk: 'high', warnings: ['The saved profile, including its stored credentials, will be removed.'] }),
        conn_set_dns: plan("Set DNS for 'Wired connection 1'", ['Current IPv4 DNS: (automatic)', 'New: 1.1.1.1, 9.9.9.9']),
        wifi_connect: plan("Connect to Wi-Fi 'Cafe Libre'"),
        device_set: plan('Disable adapter wlp2s0'),
      },
    });

    await check('network: interfaces show link states, error sums and only actions for adapters of a known type', async () => {
      await page.getByText('Default gateway:').waitFor();
      expect((await page.locator('main h1').innerText()) === 'Network & Internet', 'page title');
      expect(await rowOf(page, 'wlp2s0').getByText('down', { exact: true }).isVisible(), 'DOWN reads down');
      expect(await rowOf(page, 'eth0').getByText('active', { exact: true }).isVisible(), 'UP reads active');
      expect((await rowOf(page, 'lo').first().getByRole('button').count()) === 0, 'loopback has no action');
      expect((await rowOf(page, '../../etc').getByRole('button').count()) === 0, 'an interface of no known type has no action');
      expect(await rowOf(page, 'wlp2s0').getByRole('button', { name: 'Disable' }).isVisible(), 'connected adapter offers Disable');
      expect(await rowOf(page, 'eth0').getByRole('button', { name: 'Enable' }).isVisible(), 'unavailable adapter offers Enable');
      expect((await rowOf(page, 'eth0').locator('td', { hasText: /^4$/ }).count()) === 1, 'errors 1 + 3 read 4');
      expect((await page.getByText('Default gateway:').innerText()).includes('192.168.1.1'), 'gateway');
      expect(await page.locator('tr', { hasText: '192.168.1.0/24' }).getByText('kernel', { exact: true }).isVisible(), 'the routing table');
    });
    await h.a11y(page, 'network-interfaces');

    await check('network: Wi-Fi shows the current network, a hidden one and an open one without a password box', async () => {
      await tab(page, 'Wi-Fi');
      await page.getByText('Connected to').waitFor();
      expect(await page.locator('i', { hasText: 'hidden' }).isVisible(), 'hidden network in italics');
      expect((await rowOf(page, 'F4:F2:6D:00:00:02').getByRole('button', { name: 'Connect' }).count()) === 0, 'no Connect on a hidden network');
      await rowOf(page, 'Cafe Libre').getByRole('button', { name: 'Connect' }).click();
      await dialog(page).getByText('Open network — traffic is not encrypted.').waitFor();
      expect((await page.getByLabel('Wi-Fi password').count()) === 0, 'no password box for an open network');
      await dialog(page).getByRole('button', { name: 'Connect' }).click();
      await page.getByText("Connect to Wi-Fi 'Cafe Libre'").waitFor();
      const sent = await page.evaluate(() => window.__mock.last('action_preview').action);
      expect(sent.kind === 'wifi_connect' && sent.ssid === 'Cafe Libre' && sent.password === null, `sent ${JSON.stringify(sent)}`);
      await page.keyboard.press('Escape');
    });
    await h.screenshot(page, 'network-wifi');

    await check('network: saved connections preview up, down and forget; the loopback profile is not listed', async () => {
      await page.keyboard.press('Escape');
      await tab(page, 'Saved connections');
      await page.getByText('Wired connection 1').waitFor();
      expect((await page.locator('tbody tr', { hasText: /^lo/ }).count()) === 0, 'loopback profile hidden');
      for (const [row, button, title] of [
        ['office', 'Connect', "Connect 'office'"],
        ['HomeNet', 'Disconnect', "Disconnect 'HomeNet'"],
        ['Wired connection 1', 'Forget', "Forget 'Wired connection 1'"],
      ]) {
        await rowOf(page, row).getByRole('button', { name: button }).click();
        await dialog(page).getByText(title).waitFor();
        await page.keyboard.press('Escape');
        await dialog(page).waitFor({ state: 'hidden' });
      }
      const sent = (await page.evaluate(() => window.__mock.all('action_preview').map((a) => a.action))).slice(-3);
      const want = [
        ['conn_up', 'b7c8d9e0-f1a2-4b3c-9d4e-5f6a7b8c9d0e'],
        ['conn_down', '6f1d2c3b-4a59-4e87-9d6c-5b4a3c2d1e0f'],
        ['conn_delete', '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d'],
      ];
      expect(JSON.stringify(sent.map((a) => [a.kind, a.uuid])) === JSON.stringify(want), JSON.stringify(sent));
    });

    await check('network: DNS Apply waits for a server and sends the typed ones; Reset asks for automatic', async () => {
      await tab(page, 'DNS');
      const box = page.getByLabel('DNS for Wired connection 1');
      await box.waitFor();
      const line = page.locator('div', { has: box }).last();
      expect(await line.getByText('current: automatic').isVisible(), 'no manual servers read automatic');
      const home = page.locator('div', { has: page.getByLabel('DNS for HomeNet') }).last();
      expect(await home.getByText('current: 1.1.1.1,9.9.9.9').isVisible(), 'the manual servers of a connection');
      expect(await line.getByRole('button', { name: 'Apply' }).isDisabled(), 'Apply is off with an empty box');
      await box.fill('1.1.1.1, 9.9.9.9');
      await line.getByRole('button', { name: 'Apply' }).click();
      await dialog(page).getByText('New: 1.1.1.1, 9.9.9.9').waitFor();
      let sent = await page.evaluate(() => window.__mock.last('action_preview').action);
      expect(
        sent.uuid === '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d' && JSON.stringify(sent.servers) === '["1.1.1.1","9.9.9.9"]' && sent.ignore_auto === true,
        JSON.stringify(sent),
      );
      await page.keyboard.press('Escape');
      await dialog(page).waitFor({ state: 'hidden' });
      await line.getByRole('button', { name: 'Reset to automatic' }).click();
      await dialog(page).waitFor();
      sent = await page.evaluate(() => window.__mock.last('action_preview').action);
      expect(JSON.stringify(sent.servers) === '[]' && sent.ignore_auto === false, JSON.stringify(sent));
      await page.keyboard.press('Escape');
    });
    await h.a11y(page, 'network-dns');

    await check('network: VPN profiles with their actions and the proxy settings', async () => {
      await tab(page, 'VPN & proxy');
      await rowOf(page, 'office').waitFor();
      expect(await rowOf(page, 'office').getByRole('button', { name: 'Connect' }).isVisible(), 'inactive VPN connects');
      expect(await rowOf(page, 'wg-home').getByRole('button', { name: 'Disconnect' }).isVisible(), 'active VPN disconnects');
      expect(await rowOf(page, 'wg-home').getByText('connected').isVisible(), 'active badge');
      expect(await page.getByText('proxy.lan:3128').isVisible(), 'HTTP proxy host and port');
      const text = await page.locator('main').innerText();
      expect(text.includes('Manual') && text.includes('localhost, 127.0.0.0/8, ::1'), 'mode and ignored hosts in words');
      expect(!/'|\[|\]|\bnull\b/.test(text), `no GVariant notation or null: ${text.match(/.{0,30}('|\[|\]|\bnull\b).{0,30}/)?.[0]}`);
    });
    await h.a11y(page, 'network-vpn');
    await context.close();
  }

  {
    const { page, context } = await open({
      page: 'network',
      queries: {
        'app.prefs': envelope({ first_run_done: true, local_only: true }),
        'network.interfaces': fixture('network.interfaces'),
        'network.routes': fixture('network.routes'),
        'network.ping': fixture('network.ping@loopback'),
        'network.trace': fixture('network.trace@loopback'),
      },
    });
    await check('network tests: each Ping is its own request; ping and trace results', async () => {
      await page.getByRole('tab', { name: 'Tests' }).click();
      await page.getByText('Run a network test').waitFor();
      await page.getByText('Local-only mode is on').waitFor();
      // The panel says which tests it blocks and what still runs.
      await page.getByText('The connectivity and speed tests are off; ping, traceroute and DNS lookup run only for this computer').waitFor();
      await page.getByLabel('Host').fill('127.0.0.1');
      await page.getByRole('button', { name: 'Ping', exact: true }).click();
      await page.getByText('Packet loss', { exact: true }).waitFor();
      expect((await page.locator('dd', { hasText: /^0%$/ }).count()) === 1, 'loss 0%');
      await page.getByRole('button', { name: 'Ping', exact: true }).click();
      await page.waitForFunction(() => window.__mock.all('query').filter((a) => a.name === 'network.ping').length === 2);
      const stamps = await page.evaluate(() => window.__mock.all('query').filter((a) => a.name === 'network.ping').map((a) => a.args));
      expect(stamps[0].n !== stamps[1].n && stamps[0].count === 5, JSON.stringify(stamps));
      await page.getByRole('button', { name: 'Traceroute' }).click();
      await page.locator('td', { hasText: /^\*$/ }).waitFor();
    });
    await check('network tests: a host outside under local-only shows the local-only reason', async () => {
      await page.evaluate((reply) => window.__mock.setQuery('network.ping', reply), fixture('network.ping@local-only'));
      await page.getByLabel('Host').fill('1.1.1.1');
      await page.getByRole('button', { name: 'Ping', exact: true }).click();
      await page.getByText(LOCAL_ONLY).waitFor();
    });
    await h.a11y(page, 'network-tests');
    await h.screenshot(page, 'network-tests');
    await context.close();
  }

  // A reply's reason, never the page's empty text: DNS from resolv.conf, events without a journal.
  {
    const { page, context } = await h.open({
      page: 'network',
      queries: {
        'network.interfaces': h.fixture('network.interfaces'),
        'network.routes': h.fixture('network.routes'),
        'network.dns': h.envelope({ per_link: [], resolved_active: false, connections: [], status: '', stub_resolv_conf: 'search lan\nnameserver 10.255.255.53\n', upstream_resolv_conf: '' }),
        'network.events': h.envelope([], 'unsupported', 'No journal files were found: systemd-journald keeps no journal on this system.'),
        'network.vpn': h.fixture('network.vpn@no-nmcli'),
      },
    });
    await h.check('network: DNS shows the servers of /etc/resolv.conf when resolvectl names none', async () => {
      await page.getByRole('tab', { name: 'DNS' }).click();
      await page.getByText('From /etc/resolv.conf.').waitFor();
      h.expect(await page.locator('tbody tr', { hasText: '10.255.255.53' }).isVisible(), 'the resolv.conf server is listed');
      h.expect((await page.getByText('No items').count()) === 0, 'no "No items"');
    });
    await h.check('network: events without a journal give the reason, not "No network events"', async () => {
      await page.getByRole('tab', { name: 'Events' }).click();
      await page.getByText('No journal files were found: systemd-journald keeps no journal on this system.').waitFor();
      h.expect((await page.getByText('No network events in the last 3 days.').count()) === 0, 'no empty text');
    });
    await h.check('network: VPN profiles without nmcli are unknown, with the reason, not "none configured"', async () => {
      await page.getByRole('tab', { name: 'VPN & proxy' }).click();
      await page.getByText('VPN profiles could not be listed: nmcli is not installed.', { exact: false }).waitFor();
      await page.getByText('Unknown: this list could not be read.').waitFor();
      h.expect((await page.getByText('No VPN profiles configured in NetworkManager.').count()) === 0, 'the empty text claims none');
    });
    await h.screenshot(page, 'network-events-no-journal');
    await context.close();
  }
}
