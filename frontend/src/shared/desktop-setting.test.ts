// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { findSetting, settingControl, shownWords } from './desktop-setting';

describe('settingControl', () => {
  it.each<[string, unknown, boolean, unknown]>([
    ['an enabled switch', { type: 'bool', value: 'true' }, false, { kind: 'toggle', shown: 'true', label: 'Turn off', send: 'false', disabled: false }],
    ['a disabled switch', { type: 'bool', value: 'false' }, false, { kind: 'toggle', shown: 'false', label: 'Turn on', send: 'true', disabled: false }],
    ['a missing switch', { type: 'bool', value: '' }, false, { kind: 'toggle', shown: '', label: 'Turn on', send: 'true', disabled: true }],
    ['a switch without any value', { type: 'bool', value: null }, false, { kind: 'toggle', shown: '', label: 'Turn on', send: 'true', disabled: true }],
    ['a number with its type word', { type: 'uint32', value: 'uint32 300' }, true, { kind: 'choice', shown: '300' }],
    ['only a leading type word goes', { type: 'int', value: '5 uint32 ' }, false, { kind: 'text', shown: '5 uint32 ' }],
    ['an enumeration', { type: 'enum', value: "'suspend'" }, true, { kind: 'choice', shown: "'suspend'" }],
    ['free text', { type: 'uint32', value: 'uint32 0' }, false, { kind: 'text', shown: '0' }],
  ])('%s', (_name, entry, hasChoices, want) => expect(settingControl(entry, hasChoices)).toEqual(want));
});

describe('shownWords', () => {
  const delays = [
    { value: '0', label: 'Never' },
    { value: '300', label: '5 min' },
  ];
  const actions = [{ value: "'suspend'", label: 'Suspend' }];
  it.each<[string, unknown, typeof delays | undefined, string]>([
    ['a switch that is on', { type: 'bool', value: 'true' }, undefined, 'On'],
    ['a switch that is off', { type: 'bool', value: 'false' }, undefined, 'Off'],
    ['a delay among the choices', { type: 'uint32', value: 'uint32 300' }, delays, '5 min'],
    ['never', { type: 'uint32', value: 'uint32 0' }, delays, 'Never'],
    ['a delay no choice names', { type: 'uint32', value: 'uint32 420' }, delays, '420'],
    ['an enumeration by its label', { type: 'enum', value: "'suspend'" }, actions, 'Suspend'],
    ['an enumeration no choice names, unquoted', { type: 'enum', value: "'logout'" }, actions, 'logout'],
  ])('%s', (_name, entry, choices, want) => expect(shownWords(settingControl(entry, choices !== undefined), choices)).toBe(want));
});

describe('findSetting', () => {
  it('finds by id and gives nothing for a key the desktop lacks', () => {
    const list = [{ id: 'idle-delay' }, { id: 'lock-enabled' }];
    expect(findSetting(list, 'lock-enabled')).toBe(list[1]);
    expect(findSetting(list, 'night-light')).toBeUndefined();
    expect(findSetting(null, 'idle-delay')).toBeUndefined();
  });
});
