import { describe, expect, it } from 'vitest';
import {
  apparmorCounts,
  certificatesLine,
  complianceCounts,
  eventsEmptyText,
  firewallLook,
  hasEsmFixes,
  joinedOrDash,
  keyModeLook,
  offersKeyFix,
  ownerText,
  passphraseWord,
  privacyToggle,
  recommendationStatus,
  resultVariant,
  scoreGaugeOption,
  sshDirText,
  sshServiceButtons,
  ufwRuleAction,
  vulnerabilityBadges,
} from './helpers';

describe('compliance result colours', () => {
  it.each([
    ['pass', 'success'],
    ['fail', 'destructive'],
    ['warn', 'warning'],
    ['unknown', 'outline'],
    ['info', 'secondary'],
    ['skipped', 'outline'],
    ['constructor', 'outline'],
    [null, 'outline'],
  ])('%j is %s', (s, v) => {
    expect(resultVariant(s)).toBe(v);
  });
});

describe('firewall', () => {
  it.each([
    [true, 'Enabled', 'text-success', 'Disable firewall', 'outline', false],
    [false, 'Disabled', 'text-warning', 'Enable firewall', 'default', true],
    [null, 'Disabled', 'text-warning', 'Enable firewall', 'default', true],
  ])('enabled_in_config %j', (cfg, text, tone, label, variant, enabled) => {
    expect(firewallLook(cfg)).toEqual({
      configText: text,
      configTone: tone,
      toggleLabel: label,
      toggleVariant: variant,
      toggle: { kind: 'ufw_enable', enabled },
    });
  });

  it.each([
    ['allow', '22', '', '', { proto: null, from: null }],
    ['limit', '8000:8100', 'tcp', '192.168.1.0/24', { proto: 'tcp', from: '192.168.1.0/24' }],
    ['deny', 'OpenSSH', 'udp', '', { proto: 'udp', from: null }],
  ])('Add rule %s %s %j %j', (rule, port, proto, from, want) => {
    expect(ufwRuleAction(rule, port, proto, from)).toEqual({ kind: 'ufw_rule', rule, port, ...want });
  });
});

describe('ports and SSH', () => {
  it.each([
    [{ process: 'cupsd', pid: 812 }, 'cupsd (812)'],
    [{ process: null, pid: null }, null],
    [{}, null],
  ])('owner of %o', (row, text) => {
    expect(ownerText(row)).toBe(text);
  });

  it.each([
    ['critical', 'error'],
    ['high', 'error'],
    ['medium', 'partial'],
    ['info', 'partial'],
  ])('a %s recommendation is a %s panel', (sev, status) => {
    expect(recommendationStatus(sev)).toBe(status);
  });

  it.each([
    [true, 'ok'],
    [false, 'warning'],
    [null, null],
    [undefined, null],
  ])('passphrase %j shows %j', (v, w) => {
    expect(passphraseWord(v)).toBe(w);
  });

  it.each([
    ['600', { text: '600', bad: false }],
    ['400', { text: '400', bad: false }],
    ['644', { text: '644', bad: true }],
    ['640', { text: '640', bad: true }],
    [null, null],
  ])('private key mode %j', (mode, look) => {
    expect(keyModeLook(mode)).toEqual(look);
  });

  it('the ~/.ssh mode is ticked or says what it should be', () => {
    expect(sshDirText('700', true)).toBe('700 ✓');
    expect(sshDirText('755', false)).toBe('755 (should be 700)');
  });

  it.each([
    [true, false, ['stop']],
    [true, true, ['stop', 'disable']],
    [false, true, ['start', 'disable']],
    [false, false, ['start']],
  ])('active %s enabled %s offers %j', (active, enabled, ops) => {
    expect(sshServiceButtons(active, enabled).map((b) => b.op)).toEqual(ops);
  });
});

describe('system protection', () => {
  it.each([
    [{ profiles: { a: 'enforce', b: 'enforce', c: 'complain', d: 'unconfined' } }, { loaded: 4, enforce: 2, complain: 1 }],
    [{ profiles: { a: 'enforce' } }, { loaded: 1, enforce: 1, complain: 0 }],
    [{ profiles: [] }, { loaded: 0, enforce: 0, complain: 0 }],
    [null, { loaded: 0, enforce: 0, complain: 0 }],
  ])('AppArmor %o counts %o', (data, want) => {
    expect(apparmorCounts(data)).toEqual(want);
  });

  it.each([
    [{ status: 'fail', detail: 'Private key readable by others' }, true],
    [{ status: 'warn', detail: 'Private key readable by group' }, false],
    [{ status: 'fail', detail: '/etc/shadow is world-readable' }, false],
  ])('%o offers Fix (600): %s', (check, offered) => {
    expect(offersKeyFix(check)).toBe(offered);
  });

  it('certificate line and lists', () => {
    expect(certificatesLine(0, 2)).toBe('0 expired · 2 expiring within 30 days');
    expect(joinedOrDash([])).toBe('—');
    expect(joinedOrDash(['ana', 'bob'])).toBe('ana, bob');
  });
});

describe('privacy and events', () => {
  it.each([
    [{ key: 'org.gnome.desktop.notifications show-in-lock-screen', value: true }, 'Turn off', 'false'],
    [{ key: 'org.gnome.desktop.privacy remember-recent-files', value: false }, 'Turn on', 'true'],
    [{ key: 'org.gnome.desktop.privacy recent-files-max-age', value: 30 }, null, null],
    [{ key: 'x', value: 'true' }, null, null],
    [{ key: 'x', value: null }, null, null],
  ])('%o', (row, label, value) => {
    const t = privacyToggle(row);
    if (label === null) expect(t).toBeNull();
    else expect(t).toEqual({ label, action: { kind: 'set_gsetting', key: row.key, value } });
  });

  it.each([
    ['audit', false, 'auditd is not installed; kernel audit events are limited.'],
    ['audit', true, 'No events.'],
    ['auth', false, 'No events.'],
    ['firewall_blocks', false, 'No events.'],
  ] as const)('an empty %s list with auditd %s reads %j', (list, auditd, text) => {
    expect(eventsEmptyText(list, auditd)).toBe(text);
  });
});

describe('compliance', () => {
  it('counts failing and unevaluated controls', () => {
    expect(
      complianceCounts([{ status: 'pass' }, { status: 'fail' }, { status: 'fail' }, { status: 'unknown' }, { status: 'warn' }]),
    ).toEqual({ failing: 2, unknown: 1 });
  });

  it('without Pro only the confirmed badge shows', () => {
    expect(vulnerabilityBadges({ confirmed: { count: 0, packages: [] }, pro: null })).toEqual([{ text: '0 confirmed', variant: 'success' }]);
    expect(hasEsmFixes({ confirmed: { count: 0 } })).toBe(false);
  });

  it('a Pro summary adds its counts; an absent ESM-apps count reads 0', () => {
    const badges = vulnerabilityBadges({
      confirmed: { count: 3 },
      pro: { summary: { num_installed_packages: 1800, num_esm_infra_updates: 4, num_universe_packages: 210, num_third_party_packages: 2 } },
    });
    expect(badges).toEqual([
      { text: '3 confirmed', variant: 'destructive' },
      { text: '1800 packages', variant: 'secondary' },
      { text: '0 ESM-apps fixes', variant: 'secondary' },
      { text: '4 ESM-infra fixes', variant: 'warning' },
      { text: '210 universe', variant: 'outline' },
      { text: '2 third-party', variant: 'outline' },
    ]);
    expect(hasEsmFixes({ pro: { summary: { num_esm_infra_updates: 4 } } })).toBe(true);
    expect(hasEsmFixes({ pro: { summary: { num_esm_apps_updates: 0 } } })).toBe(false);
  });
});

describe('score gauge', () => {
  it('opens at the bottom and writes the score in the middle', () => {
    const [series] = scoreGaugeOption(72).series as Record<string, unknown>[];
    expect(series).toMatchObject({ type: 'gauge', min: 0, max: 100, startAngle: 200, endAngle: -20, data: [{ value: 72 }] });
    expect(series.progress).toEqual({ show: true, width: 12 });
    expect(series.pointer).toEqual({ show: false });
    expect(series.detail).toMatchObject({ fontSize: 28, valueAnimation: true });
  });
});
