// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AutomationRun } from '@/lib/queries';
import { durationText, filterRuns, fromTemplate, newAutomation, nextRunText, timerNextText, triggerFor, withCategory } from './automation';

describe('editor values', () => {
  it('a template replaces whole members of the new automation', () => {
    const d = fromTemplate({ name: 'Weekly report', trigger: { type: 'schedule', schedule: 'weekly sun 02:00' }, action: { type: 'report', kind: 'weekly' } });
    expect(d).toEqual({
      id: '',
      name: 'Weekly report',
      enabled: true,
      require_approval: false,
      trigger: { type: 'schedule', schedule: 'weekly sun 02:00' },
      action: { type: 'report', kind: 'weekly' },
      retry: { max: 1, delay_minutes: 15 },
    });
    // Each new automation is its own copy.
    const a = newAutomation();
    a.retry.max = 5;
    expect(newAutomation().retry.max).toBe(1);
  });

  it.each([
    ['schedule', { type: 'schedule', schedule: 'daily 09:00' }],
    ['event', { type: 'event', event: 'usb_connected' }],
    ['condition', { type: 'condition', metric: 'disk_free_pct', op: '<', value: 10, check_minutes: 15 }],
  ])('changing the trigger to %s resets it to %j', (type, want) => {
    expect(triggerFor(type)).toEqual(want);
  });

  it('ticks categories in ticking order and unticks one', () => {
    let action: { type: string; [k: string]: unknown } = { type: 'cleanup_user' };
    action = withCategory(action, 'thumbnails', true);
    action = withCategory(action, 'trash', true);
    action = withCategory(action, 'thumbnails', true);
    expect(action.categories).toEqual(['thumbnails', 'trash']);
    expect(withCategory(action, 'thumbnails', false).categories).toEqual(['trash']);
  });
});

describe('row texts', () => {
  it.each([
    [{ enabled: false, next_run: '2026-12-16T09:00:00Z' }, true, 'paused'],
    [{ enabled: true, next_run: null }, false, 'when condition matches'],
    [{ enabled: true }, false, 'when condition matches'],
  ])('%j → %s', (row, paused, text) => {
    expect(nextRunText(row)).toEqual({ paused, text });
  });

  it('an enabled rule with a next run shows its local time', () => {
    const at = '2026-12-16T09:00:00Z';
    expect(nextRunText({ enabled: true, next_run: at }).text).toBe(new Date(at).toLocaleString());
  });

  it.each([
    [1234, '1.2 s'],
    [0, '0.0 s'],
    [null, '—'],
  ])('duration %j ms reads %s', (ms, want) => {
    expect(durationText(ms)).toBe(want);
  });

  it('a timer elapse in microseconds shows as local time; 0 or missing as a dash', () => {
    const ms = Date.UTC(2026, 11, 16, 0, 0, 0);
    expect(timerNextText(ms * 1000)).toBe(new Date(ms).toLocaleString());
    expect(timerNextText(0)).toBe('—');
    expect(timerNextText(undefined)).toBe('—');
  });

  it('filters the log by result', () => {
    const runs = [{ result: 'success' }, { result: 'failed' }, { result: 'success' }] as AutomationRun[];
    expect(filterRuns(runs, 'all')).toHaveLength(3);
    expect(filterRuns(runs, 'success')).toHaveLength(2);
    expect(filterRuns(runs, 'cancelled')).toHaveLength(0);
  });
});
