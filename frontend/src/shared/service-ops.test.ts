// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { PROTECTED_TITLE, serviceButtons, type ServiceState } from './service-ops';

const shown = (row: ServiceState) =>
  serviceButtons(row).map((b) => `${b.label}:${b.op}${b.disabled ? ' (disabled)' : ''}${b.title ? ` [${b.title}]` : ''}`);

describe('serviceButtons', () => {
  it.each<[string, ServiceState, string[]]>([
    ['active and enabled', { active: 'active', enabled: 'enabled' }, ['Restart:restart', 'Stop:stop', 'Disable:disable']],
    [
      'active, enabled and critical: stop and disable are held back',
      { active: 'active', enabled: 'enabled', protection: 'critical' },
      ['Restart:restart', `Stop:stop (disabled) [${PROTECTED_TITLE}]`, 'Disable:disable (disabled)'],
    ],
    ['a protection other than critical changes nothing', { active: 'active', enabled: 'enabled', protection: 'high' }, ['Restart:restart', 'Stop:stop', 'Disable:disable']],
    ['inactive and disabled', { active: 'inactive', enabled: 'disabled' }, ['Start:start', 'Enable:enable']],
    ['masked and inactive', { active: 'inactive', enabled: 'masked' }, ['Start:start', 'Unmask:unmask']],
    ['static: no boot-time switch', { active: 'active', enabled: 'static' }, ['Restart:restart', 'Stop:stop']],
    ['failed', { active: 'failed', enabled: 'static' }, ['Start:start', 'Reset failed:reset_failed']],
    ['failed and enabled', { active: 'failed', enabled: 'enabled' }, ['Start:start', 'Disable:disable', 'Reset failed:reset_failed']],
    ['activating counts as not active', { active: 'activating', enabled: '' }, ['Start:start']],
  ])('%s', (_label, row, want) => {
    expect(shown(row)).toEqual(want);
  });
});
