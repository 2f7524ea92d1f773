// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  connectivityWord,
  dailyUsageOption,
  deviceToggle,
  diagnosisStatus,
  dnsServers,
  environmentText,
  errorCount,
  hopLatency,
  hostPort,
  proxyModeText,
  unsetWord,
  joinedOrNone,
  linkStateWord,
  matchesProtocol,
  needsPassword,
  processLabel,
  signalTone,
  testQuery,
  wifiConnectAction,
  withUnit,
  type ProtocolFilter,
  dnsInUse,
} from './helpers';

describe('interface rows', () => {
  it.each([
    ['UP', 'active'],
    ['DOWN', 'down'],
    ['UNKNOWN', 'unknown'],
    [null, ''],
  ])('link state %s shows the badge %s', (state, word) => {
    expect(linkStateWord(state)).toBe(word);
  });

  it.each([
    ['full', 'connected'],
    ['limited', 'limited'],
    ['portal', 'portal'],
    [null, 'unknown'],
    [undefined, 'unknown'],
  ])('NetworkManager connectivity %s reads %s', (c, word) => {
    expect(connectivityWord(c)).toBe(word);
  });

  it.each<[{ rx_errors: number | null; tx_errors: number | null }, number]>([
    [{ rx_errors: 2, tx_errors: 3 }, 5],
    [{ rx_errors: 4, tx_errors: null }, 4],
    [{ rx_errors: 0, tx_errors: 0 }, 0],
    [{ rx_errors: null, tx_errors: null }, 0],
  ])('errors of %o add to %d', (row, n) => {
    expect(errorCount(row)).toBe(n);
  });

  it.each([
    [{ name: 'lo', type: 'loopback', nm_state: 'connected (externally)' }, null],
    [{ name: 'veth0', nm_state: 'unmanaged' }, null],
    [{ name: 'veth1', type: '', nm_state: 'unmanaged' }, null],
    [{ name: 'eth0', type: 'ethernet', nm_state: 'connected' }, { label: 'Disable', connected: false }],
    [{ name: 'wlan0', type: 'wifi', nm_state: 'connected (site only)' }, { label: 'Disable', connected: false }],
    [{ name: 'eth1', type: 'ethernet', nm_state: 'disconnected' }, { label: 'Enable', connected: true }],
    [{ name: 'eth2', type: 'ethernet' }, { label: 'Enable', connected: true }],
  ])('the adapter action of %o', (row, want) => {
    const got = deviceToggle(row);
    if (want === null) expect(got).toBeNull();
    else expect(got).toEqual({ label: want.label, action: { kind: 'device_set', iface: row.name, connected: want.connected } });
  });
});

describe('Wi-Fi', () => {
  it.each([
    [39, 'text-warning'],
    [0, 'text-warning'],
    [40, ''],
    [100, ''],
    [null, ''],
  ])('signal %s is drawn with %j', (signal, tone) => {
    expect(signalTone(signal)).toBe(tone);
  });

  it.each([
    ['WPA2', 'secret123', 'secret123'],
    ['WPA1 WPA2', '', null],
    ['--', 'typed-before', null],
    ['', 'x', null],
    [null, 'x', null],
  ])('security %j with the box %j sends the password %j', (security, typed, sent) => {
    expect(needsPassword(security)).toBe(sent !== null || typed === '');
    expect(wifiConnectAction('Cafe', security, typed)).toEqual({ kind: 'wifi_connect', ssid: 'Cafe', password: sent });
  });
});

describe('DNS box', () => {
  it.each([
    ['1.1.1.1, 9.9.9.9', ['1.1.1.1', '9.9.9.9']],
    ['  1.1.1.1,,9.9.9.9\t2606:4700::1111 ', ['1.1.1.1', '9.9.9.9', '2606:4700::1111']],
    ['', []],
    [' , ', []],
  ])('%j sends %j', (text, servers) => {
    expect(dnsServers(text)).toEqual(servers);
  });
});

describe('sockets', () => {
  const rows = [
    { proto: 'tcp', state: 'LISTEN', local_addr: '127.0.0.1', local_port: 631 },
    { proto: 'tcp6', state: 'ESTABLISHED', local_addr: '::1', local_port: 5432 },
    { proto: 'udp', state: 'UNCONN', local_addr: '0.0.0.0', local_port: 5353 },
    { proto: 'udp6', state: 'ESTAB', local_addr: '::', local_port: 546 },
  ];
  it.each<[ProtocolFilter, number[]]>([
    ['all', [631, 5432, 5353, 546]],
    ['tcp', [631, 5432]],
    ['udp', [5353, 546]],
    ['listen', [631, 5353]],
  ])('the filter %s keeps %j', (filter, ports) => {
    expect(rows.filter((r) => matchesProtocol(r, filter)).map((r) => r.local_port)).toEqual(ports);
  });

  it.each<[{ process: string | null; pid: number | null }, string]>([
    [{ process: 'cupsd', pid: 812 }, 'cupsd (812)'],
    [{ process: 'sshd', pid: null }, 'sshd (—)'],
    [{ process: null, pid: null }, '—'],
    [{ process: '', pid: 77 }, '—'],
  ])('process of %o reads %s', (row, text) => {
    expect(processLabel(row)).toBe(text);
  });
});

describe('tests tab', () => {
  it.each([
    ['ping', { name: 'network.ping', args: { host: 'h', count: 5, n: 7 } }],
    ['trace', { name: 'network.trace', args: { host: 'h', n: 7 } }],
    ['dns', { name: 'network.lookup', args: { host: 'h', type: 'MX', n: 7 } }],
    ['conn', { name: 'network.connectivity', args: { n: 7 } }],
    ['speed', { name: 'network.speedtest', args: { n: 7 } }],
  ] as const)('%s runs exactly its own query with the stamp', (kind, want) => {
    expect(testQuery({ kind, host: 'h', stamp: 7 }, 'MX')).toEqual(want);
  });

  it('two clicks on Ping are two requests', () => {
    const a = testQuery({ kind: 'ping', host: 'h', stamp: 1 }, 'A');
    const b = testQuery({ kind: 'ping', host: 'h', stamp: 2 }, 'A');
    expect(a.args).not.toEqual(b.args);
  });

  it.each([
    [12.5, 'ms', ' ', '12.5 ms'],
    [null, 'Mbit/s', ' ', '— Mbit/s'],
    [undefined, 'Mbit/s', ' ', '— Mbit/s'],
    [0, '%', '', '0%'],
  ])('withUnit(%j, %s) is %j', (v, unit, sep, text) => {
    expect(withUnit(v, unit, sep)).toBe(text);
  });

  it.each([
    [3.2, '3.2 ms'],
    [0, '0 ms'],
    [null, '*'],
    [undefined, '*'],
  ])('hop latency %j reads %s', (ms, text) => {
    expect(hopLatency(ms)).toBe(text);
  });

  it.each([
    ['All checks passed.', 'partial'],
    ['DNS does not resolve names.', 'error'],
    ['all lower case', 'error'],
    [null, 'error'],
  ])('diagnosis %j is a %s panel', (text, status) => {
    expect(diagnosisStatus(text)).toBe(status);
  });
});

describe('VPN and proxy', () => {
  it.each([
    [['wg0', 'tun0'], 'wg0, tun0'],
    [[], 'none'],
    [null, 'none'],
  ])('list %j reads %s', (list, text) => {
    expect(joinedOrNone(list)).toBe(text);
  });

  it.each([
    [['proxy.lan', 3128], 'proxy.lan:3128'],
    [['proxy.lan', null], 'proxy.lan'],
    [[null, null], null],
    [undefined, null],
  ])('proxy %j reads %j', (pair, text) => {
    expect(hostPort(pair)).toBe(text);
  });

  it.each([
    ['none', 'No proxy'],
    ['manual', 'Manual'],
    ['auto', 'Automatic (configuration URL)'],
    ['socks-only', 'socks-only'],
    [null, null],
  ])('proxy mode %j reads %j', (mode, text) => {
    expect(proxyModeText(mode)).toBe(text);
  });

  it('an unset setting reads none only once GNOME answered', () => {
    expect(unsetWord('none')).toBe('none');
    expect(unsetWord(null)).toBeNull();
  });

  it('environment variables read VAR=value, or none', () => {
    expect(environmentText([{ var: 'http_proxy', value: 'http://p:3128' }, { var: 'no_proxy', value: 'localhost' }])).toBe(
      'http_proxy=http://p:3128 no_proxy=localhost',
    );
    expect(environmentText([])).toBe('none');
  });
});

describe('daily usage bars', () => {
  it('draws one category per day with downloaded and uploaded bars', () => {
    const option = dailyUsageOption([
      { day: '2025-03-01', rx: 1048576, tx: 2048 },
      { day: '2025-03-02', rx: null, tx: 0 },
    ]);
    expect((option.xAxis as { data: string[] }).data).toEqual(['2025-03-01', '2025-03-02']);
    expect(option.series).toEqual([
      { type: 'bar', name: 'Downloaded', data: [1048576, null] },
      { type: 'bar', name: 'Uploaded', data: [2048, 0] },
    ]);
    const axis = (option.yAxis as { axisLabel: { formatter: (v: number) => string } }).axisLabel;
    expect(axis.formatter(1048576)).toBe('1 MB');
    expect(axis.formatter(1536)).toBe('2 KB');
    const tip = (option.tooltip as { valueFormatter: (v: unknown) => string }).valueFormatter;
    expect(tip(1536)).toBe('1.5 KB');
    expect(tip(null)).toBe('—');
  });

  it('an absent list draws no bars', () => {
    expect((dailyUsageOption(undefined).series as { data: unknown[] }[]).map((s) => s.data)).toEqual([[], []]);
  });
});

describe('DNS servers in use', () => {
  it.each<[string, Parameters<typeof dnsInUse>[0], { source: string | null; rows: { link: string; servers: string }[] }]>([
    [
      'resolvectl per link first',
      { per_link: [{ link: 'eth0', servers: ['192.0.2.1', '192.0.2.2'] }, { link: 'lo', servers: [] }], stub_resolv_conf: 'nameserver 127.0.0.53\n' },
      { source: 'resolvectl', rows: [{ link: 'eth0', servers: '192.0.2.1 192.0.2.2' }] },
    ],
    [
      'resolved upstream file when no link names one',
      { per_link: [], upstream_resolv_conf: '# x\nnameserver 192.0.2.9\n', stub_resolv_conf: 'nameserver 127.0.0.53\n' },
      { source: '/run/systemd/resolve/resolv.conf', rows: [{ link: 'All links', servers: '192.0.2.9' }] },
    ],
    [
      'resolv.conf without systemd-resolved',
      { per_link: [], upstream_resolv_conf: '', stub_resolv_conf: 'search lan\nnameserver 10.255.255.53\n  nameserver 2001:db8::1\n#nameserver 9.9.9.9\n' },
      { source: '/etc/resolv.conf', rows: [{ link: 'All links', servers: '10.255.255.53 2001:db8::1' }] },
    ],
    ['nothing anywhere', { per_link: [], upstream_resolv_conf: '', stub_resolv_conf: '' }, { source: null, rows: [] }],
  ])('%s', (_name, data, want) => {
    expect(dnsInUse(data)).toEqual(want);
  });
});
