import * as React from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useUiStore } from '@/lib/store';
import { envelope, sample, task } from '@/test/fixtures';
import { installMockBridge, Reject } from '@/test/mockBridge';
import { flush, renderWithClient } from '@/test/render';
import { bubbleText, Header, stripFigures } from './Header';

const store = () => useUiStore.getState();

function setup(alerts: unknown = envelope({ notifications: [], unread: 0 })) {
  const bridge = installMockBridge({ queries: { 'alerts.list': alerts } });
  const setTheme = vi.fn();
  const view = renderWithClient(<Header theme="light" setTheme={setTheme} />);
  return { bridge, setTheme, ...view };
}

afterEach(() => vi.useRealTimers());

describe('live strip figures', () => {
  const figure = (over: object, label: string) => stripFigures({ ...sample(0), ...over }).find((f) => f.label === label);

  it.each<[string, object, string, string, string]>([
    ['CPU at exactly 90', { cpu: 90 }, 'CPU', '90%', ''],
    ['CPU at 90.4', { cpu: 90.4 }, 'CPU', '90%', 'text-destructive'],
    ['memory at 95 %', { mem_used: 95, mem_total: 100 }, 'RAM', '95%', 'text-destructive'],
    ['75.4 °C', { cpu_temp: 75.4 }, 'Temp', '75°C', 'text-warning'],
    ['85.0 °C', { cpu_temp: 85.0 }, 'Temp', '85°C', 'text-warning'],
    ['85.1 °C', { cpu_temp: 85.1 }, 'Temp', '85°C', 'text-destructive'],
    ['75 °C', { cpu_temp: 75 }, 'Temp', '75°C', ''],
    ['a charging battery', { battery: { present: true, status: 'Charging', percent: 55.5 } }, 'Charging', '56%', ''],
    ['a discharging battery', { battery: { present: true, status: 'Discharging', percent: 40 } }, 'Battery', '40%', ''],
  ])('%s', (_l, over, label, value, tone) => {
    expect(figure(over, label)).toEqual({ label, value, tone });
  });

  it.each<[string, object, string]>([
    ['no cpu_temp', { cpu_temp: null }, 'Temp'],
    ['no battery', { battery: null }, 'Battery'],
    ['a battery not present', { battery: { present: false, status: 'Unknown', percent: 0 } }, 'Battery'],
  ])('a sample with %s shows no such pair', (_l, over, label) => {
    expect(figure(over, label)).toBeUndefined();
  });

  it.each<[number, string]>([
    [99, '99'],
    [100, '99+'],
  ])('a bubble of %i reads %s', (n, text) => expect(bubbleText(n)).toBe(text));
});

describe('Header', () => {
  it('names the place; outside the navigation table it is the product', () => {
    setup();
    expect(screen.getByText('Overview')).toBeInTheDocument();
    expect(screen.getByTestId('page-title')).toHaveTextContent('Dashboard');
    act(() => useUiStore.setState({ page: 'nowhere' as never }));
    expect(screen.getByText('Zerlap Orvan')).toBeInTheDocument();
    expect(screen.getByTestId('page-title')).toHaveTextContent('');
  });

  it('counts running tasks on the tasks button', async () => {
    setup();
    expect(screen.getByRole('button', { name: 'Tasks: 0 running' })).toBeInTheDocument();
    expect(screen.queryByRole('img', { name: 'Tasks running' })).toBeNull();
    act(() => store().setTasks([task({ id: 'a' }), task({ id: 'b' }), task({ id: 'c', status: 'success' })]));
    const button = screen.getByRole('button', { name: 'Tasks: 2 running' });
    expect(screen.getByRole('img', { name: 'Tasks running' })).toBeInTheDocument();
    expect(button).toHaveTextContent('2');
    await userEvent.click(button);
    expect(store().taskDrawer).toBe(true);
  });

  it.each<[string, unknown, string, string | null]>([
    ['100 unread', envelope({ notifications: [], unread: 100 }), 'Alerts: 100 unread', '99+'],
    ['7 unread', envelope({ notifications: [], unread: 7 }), 'Alerts: 7 unread', '7'],
    ['a failing query', new Reject({ code: 'invalid_input', message: "Unknown query 'alerts.list'" }), 'Alerts: 0 unread', null],
    ['no unread member', envelope({}), 'Alerts: 0 unread', null],
  ])('the bell with %s', async (_l, reply, name, bubble) => {
    setup(reply);
    await act(flush);
    const bell = await screen.findByRole('button', { name });
    if (bubble === null) expect(screen.queryByTestId('alerts-bubble')).toBeNull();
    else expect(screen.getByTestId('alerts-bubble')).toHaveTextContent(bubble);
    await userEvent.click(bell);
    expect(store().page).toBe('alerts');
  });

  it('the theme button asks for the other theme', async () => {
    const { setTheme } = setup();
    await userEvent.click(screen.getByRole('button', { name: 'Toggle dark mode' }));
    expect(setTheme).toHaveBeenCalledWith('dark');
  });

  it('turns the strip stale within 20 seconds of the last sample and keeps the figures', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    setup();
    const strip = screen.getByTestId('live-strip');
    expect(strip).toHaveAttribute('title', 'Connecting to live metrics…');
    expect(strip).toHaveTextContent('Connecting…');
    act(() => store().pushMetrics({ ...sample(0), cpu: 42 }));
    expect(strip).toHaveTextContent('Live');
    expect(strip.getAttribute('title')).toMatch(/^Live system metrics · updated just now/);
    act(() => vi.advanceTimersByTime(15_000));
    expect(strip).toHaveTextContent('Live');
    act(() => vi.advanceTimersByTime(5_000));
    expect(strip).toHaveTextContent('Stale');
    expect(strip.getAttribute('title')).toMatch(/^Last live update 20s ago/);
    expect(strip).toHaveTextContent('42%');
  });

  it('draws again only when a sample changes what the strip shows', async () => {
    installMockBridge({ queries: { 'alerts.list': envelope({ notifications: [], unread: 0 }) } });
    const commits = vi.fn();
    renderWithClient(
      <React.Profiler id="header" onRender={commits}>
        <Header theme="light" setTheme={() => {}} />
      </React.Profiler>,
    );
    await act(flush);
    const strip = screen.getByTestId('live-strip');
    act(() => store().pushMetrics({ ...sample(0), cpu: 42.2 }));
    expect(strip).toHaveTextContent('42%');
    commits.mockClear();
    // Samples that round to the same figures: nothing to draw.
    act(() => store().pushMetrics({ ...sample(0), cpu: 41.8 }));
    act(() => store().pushMetrics({ ...sample(0), cpu: 42.4 }));
    expect(commits).not.toHaveBeenCalled();
    act(() => store().pushMetrics({ ...sample(0), cpu: 43 }));
    expect(commits).toHaveBeenCalled();
    expect(strip).toHaveTextContent('43%');
  });
});
