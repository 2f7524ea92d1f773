// A battery whose driver reports nothing but its name still gets its card.
import { describe, expect, it } from 'vitest';
import { screen, within } from '@testing-library/react';
import { envelope } from '@/test/fixtures';
import { installMockBridge } from '@/test/mockBridge';
import { renderWithClient } from '@/test/render';
import { BatteryTab } from './battery';

const WAIT = { timeout: 5000 };

const silent = {
  name: 'BAT0',
  ...Object.fromEntries(['manufacturer', 'model', 'technology', 'status', 'capacity_level'].map((k) => [k, null])),
  ...Object.fromEntries(
    [
      'percent',
      'energy_now_wh',
      'energy_full_wh',
      'energy_design_wh',
      'health_pct',
      'power_w',
      'voltage_v',
      'cycle_count',
      'temperature_c',
      'time_remaining_h',
      'charge_start_threshold',
      'charge_stop_threshold',
    ].map((k) => [k, null]),
  ),
};

describe('battery tab', { timeout: 20_000 }, () => {
  it.each([
    ['an adapter that is plugged in', true, 'AC adapter connected'],
    ['no adapter state', null, 'On battery'],
  ])('a battery that reports nothing, with %s', async (_what, onAc, sub) => {
    installMockBridge({
      queries: {
        'power.battery': envelope({ batteries: [silent], ac: [], on_ac: onAc, upower: null }),
        'power.history': envelope([]),
      },
    });
    renderWithClient(<BatteryTab />);
    const card = await screen.findByText(sub, undefined, WAIT);
    const battery = card.closest('[data-battery="BAT0"]') as HTMLElement;
    const tile = (label: string) => battery.querySelector(`[data-help="${label}"]`);
    expect(tile('Status')).toHaveTextContent('StatusNot reported');
    expect(tile('Health')).toHaveTextContent('Not reported');
    expect(within(battery).getByText('Not reported by this battery')).toBeInTheDocument();
  });

  it.each([
    ['with a battery, says its history is being recorded', [silent], 'Battery history is recorded every 5 minutes by the background recorder.'],
    ['without one, says there is none to record', [], 'This system has no battery, so there is no battery history to record.'],
  ])('an empty history %s', async (_what, batteries, text) => {
    installMockBridge({
      queries: {
        'power.battery': envelope({ batteries, ac: [], on_ac: null, upower: null }),
        'power.history': envelope({ points: [], degradation: null }),
      },
    });
    renderWithClient(<BatteryTab />);
    expect(await screen.findByText(text, undefined, WAIT)).toBeInTheDocument();
  });
});
