// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { containerButtons } from './container-actions';

describe('container buttons by state', () => {
  it.each([
    ['running', ['Restart:restart', 'Stop:stop', 'Pause:pause']],
    ['paused', ['Resume:unpause']],
    ['exited', ['Start:start', 'Remove:remove']],
    ['created', ['Start:start', 'Remove:remove']],
    ['dead', ['Start:start', 'Remove:remove']],
    // An unreadable state is not running: nothing that needs a running container.
    [null, ['Start:start', 'Remove:remove']],
  ])('%s offers %o', (state, buttons) => {
    expect(containerButtons(state).map((b) => `${b.label}:${b.op}`)).toEqual(buttons);
  });

  it('only Remove is in the danger style', () => {
    const danger = ['running', 'paused', 'exited'].flatMap((s) => containerButtons(s).filter((b) => b.danger).map((b) => b.label));
    expect(danger).toEqual(['Remove']);
  });
});
