import * as React from 'react';
import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { withoutHeight, withoutHeightOrDisplay } from '@/lib/utils';
import { Button } from './button';
import { Checkbox } from './checkbox';
import { Details, DetailsSummary } from './details';
import { Dialog, DialogContent, DialogTitle } from './dialog';
import { ProgressBar } from './progress';
import { Select } from './select';
import { Tabs, TabsContent, TabsList, TabsTrigger } from './tabs';
import { formatValue, KeyValueGrid, safeJson } from './values';

describe('height rule', () => {
  it.each<[string, string]>([
    ['h-8 w-full', 'w-full'],
    ['sm:h-8 h-[30px] !h-4 px-2', 'px-2'],
    ['h-full min-h-8', 'h-full min-h-8'],
  ])('drops the height classes of %j', (given, kept) => {
    expect(withoutHeight(given)).toBe(kept);
  });

  it('the select trigger also drops display classes', () => {
    expect(withoutHeightOrDisplay('block h-9 inline-flex md:grid w-40 flex')).toBe('w-40 flex');
  });

  it('a Button given h-8 stays 2.75 rem high; chip is 1.75 rem', () => {
    render(
      <>
        <Button className="h-8 w-40">Save</Button>
        <Button size="chip" aria-label="chip" />
      </>,
    );
    const save = screen.getByRole('button', { name: 'Save' });
    expect(save.className).toContain('h-11');
    expect(save.className).not.toMatch(/\bh-8\b/);
    expect(save.className).toContain('w-40');
    expect(screen.getByRole('button', { name: 'chip' }).className).toMatch(/\bh-7\b.*\bw-7\b/);
  });
});

describe('Button', () => {
  it('a loading button cannot be clicked and announces itself as busy', async () => {
    const onClick = vi.fn();
    render(
      <Button loading onClick={onClick}>
        Apply
      </Button>,
    );
    const button = screen.getByRole('button', { name: /Apply/ });
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute('aria-busy', 'true');
    expect(screen.getByRole('img', { name: 'Working' })).toBeInTheDocument();
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it('renders its child with asChild', () => {
    render(
      <Button asChild variant="link">
        <a href="#x">Docs</a>
      </Button>,
    );
    const link = screen.getByRole('link', { name: 'Docs' });
    expect(link.className).toContain('text-primary-ink');
    expect(link).not.toHaveAttribute('aria-disabled');
  });

  it.each<[string, { disabled?: boolean; loading?: boolean }]>([
    ['disabled', { disabled: true }],
    ['loading', { loading: true }],
  ])('a %s asChild link is marked so and cannot be followed', async (_label, state) => {
    const onClick = vi.fn();
    const onParent = vi.fn();
    render(
      <div onClick={onParent}>
        <Button asChild {...state} onClick={onClick}>
          <a href="#x">Docs</a>
        </Button>
      </div>,
    );
    const link = screen.getByRole('link', { name: /Docs/ });
    expect(link).toHaveAttribute('aria-disabled', 'true');
    expect(link).toHaveAttribute('tabindex', '-1');
    expect(link.className).toContain('aria-disabled:pointer-events-none');
    if (state.loading) {
      expect(link).toHaveAttribute('aria-busy', 'true');
      expect(screen.getByRole('img', { name: 'Working' })).toBeInTheDocument();
    }
    link.click();
    expect(onClick).not.toHaveBeenCalled();
    expect(onParent).not.toHaveBeenCalled();
    expect(window.location.hash).not.toBe('#x');
  });

  it('the spinner of a loading button takes the button\'s text colour', () => {
    render(<Button loading>Apply</Button>);
    const spinner = screen.getByRole('img', { name: 'Working' });
    expect(spinner.getAttribute('class')).toContain('text-current');
    expect(spinner.getAttribute('class')).not.toContain('text-spinner');
  });
});

describe('Select', () => {
  function Harness({ onChange }: { onChange: (v: string) => void }) {
    const [value, setValue] = React.useState('');
    return (
      <Select
        aria-label="Interval"
        value={value}
        onChange={(e) => {
          setValue(e.target.value);
          onChange(e.target.value);
        }}
      >
        <option value="">Any interval</option>
        <optgroup label="Short">
          <option>Hourly</option>
          <option value="d">Daily</option>
        </optgroup>
      </Select>
    );
  }

  it('shows the empty option as placeholder and reports native-like values', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const trigger = screen.getByRole('combobox', { name: 'Interval' });
    expect(trigger).toHaveTextContent('Any interval');

    await user.click(trigger);
    await user.click(await screen.findByRole('option', { name: 'Hourly' }));
    expect(onChange).toHaveBeenLastCalledWith('Hourly');
    expect(trigger).toHaveTextContent('Hourly');

    await user.click(trigger);
    expect(screen.getByText('Short')).toBeInTheDocument();
    await user.click(await screen.findByRole('option', { name: 'Any interval' }));
    expect(onChange).toHaveBeenLastCalledWith('');
    expect(trigger).toHaveTextContent('Any interval');
  });
});

describe('Checkbox and Tabs', () => {
  it('reports the new state both ways', async () => {
    const onCheckedChange = vi.fn();
    const onChange = vi.fn();
    render(<Checkbox aria-label="Keep" checked={false} onCheckedChange={onCheckedChange} onChange={onChange} />);
    await userEvent.click(screen.getByRole('checkbox', { name: 'Keep' }));
    expect(onCheckedChange).toHaveBeenCalledWith(true);
    expect(onChange).toHaveBeenCalledWith({ target: { checked: true } });
  });

  it('shows only the active tab and moves with wrapping arrow keys', async () => {
    const user = userEvent.setup();
    render(
      <Tabs defaultValue="a">
        <TabsList>
          <TabsTrigger value="a">A</TabsTrigger>
          <TabsTrigger value="b">B</TabsTrigger>
        </TabsList>
        <TabsContent value="a">first</TabsContent>
        <TabsContent value="b">second</TabsContent>
      </Tabs>,
    );
    expect(screen.getByText('first')).toBeInTheDocument();
    expect(screen.queryByText('second')).not.toBeInTheDocument();
    await user.click(screen.getByRole('tab', { name: 'A' }));
    await user.keyboard('{ArrowLeft}');
    expect(screen.getByRole('tab', { name: 'B' })).toHaveAttribute('data-state', 'active');
    expect(screen.getByText('second')).toBeInTheDocument();
    expect(screen.queryByText('first')).not.toBeInTheDocument();
  });
});

describe('ProgressBar', () => {
  it.each<[unknown, string | null, string | null]>([
    [150, '100', '100%'],
    [-5, '0', '0%'],
    [42.6, '43', '42.6%'],
    ['junk', '0', '0%'],
    [null, null, null],
  ])('value %j shows current %j and width %j', (value, now, width) => {
    render(<ProgressBar value={value as number} label="Usage" />);
    const bar = screen.getByRole('progressbar', { name: 'Usage' });
    expect(bar.getAttribute('aria-valuenow')).toBe(now);
    const indicator = bar.firstElementChild as HTMLElement;
    expect(indicator.style.width || null).toBe(width);
    expect(indicator.className.includes('animate-pulse')).toBe(value === null);
  });
});

describe('values', () => {
  it.each<[string, unknown, string]>([
    ['zero', 0, '0'],
    ['false', false, 'No'],
    ['true', true, 'Yes'],
    ['an empty list', [], '—'],
    ['a list', ['a', 1, { b: 2 }], 'a, 1, {"b":2}'],
    ['an object', { a: 1 }, '{"a":1}'],
    ['null', null, 'Not available'],
    ['the empty text', '', 'Not available'],
  ])('formatValue of %s', (_label, value, text) => {
    const { container } = render(<>{formatValue(value)}</>);
    expect(container).toHaveTextContent(text);
  });

  it('marks a missing value with a tooltip', () => {
    render(<>{formatValue(undefined)}</>);
    expect(screen.getByText('Not available')).toHaveAttribute('title', 'Not reported by this system');
  });

  it('safeJson stands in for repeats, cycles, elements and big integers', () => {
    const shared = { x: 1 };
    const cyclic: Record<string, unknown> = { name: 'loop' };
    cyclic.self = cyclic;
    expect(safeJson({ a: shared, b: shared })).toBe('{"a":{"x":1},"b":"[circular]"}');
    expect(safeJson(cyclic)).toBe('{"name":"loop","self":"[circular]"}');
    expect(safeJson({ el: <b>x</b>, n: 12345678901234567890n })).toBe('{"el":"[element]","n":"12345678901234567890"}');
    expect(safeJson({ a: 1 }, 2)).toBe('{\n  "a": 1\n}');
    expect(safeJson(undefined)).toBe('undefined');
  });

  it.each<[1 | 2 | 3, number, string[]]>([
    // Per row: "b" = bottom border at every width, "b md:0" = border only in one column, "" = none.
    [1, 3, ['b', 'b', '']],
    [2, 4, ['b', 'b', 'b md:0', '']],
    [2, 5, ['b', 'b', 'b', 'b md:0', '']],
    [3, 5, ['b', 'b', 'b md:0', 'b md:0', '']],
    [3, 2, ['b md:0', '']],
  ])('KeyValueGrid with %i column(s) and %i rows leaves no border under the last row of a column', (cols, n, borders) => {
    const data = Object.fromEntries(Array.from({ length: n }, (_, i) => [`k${i}`, i]));
    const { container } = render(<KeyValueGrid data={data} cols={cols} />);
    const rows = [...container.querySelectorAll('dl > div')];
    expect(
      rows.map((r) => [r.classList.contains('border-b') && 'b', r.classList.contains('md:border-b-0') && 'md:0'].filter(Boolean).join(' ')),
    ).toEqual(borders);
  });

  it('KeyValueGrid names members with blanks and an upper-case first letter', () => {
    render(<KeyValueGrid data={{ disk_free_pct: 10, kernel: '6.8' }} />);
    expect(screen.getByText('Disk free pct')).toBeInTheDocument();
    expect(screen.getByText('10')).toBeInTheDocument();
  });

  it('KeyValueGrid writes acronyms in capitals and file or setting names as they are', () => {
    const { container } = render(
      <>
        <KeyValueGrid data={{ sku: 'X1', ec_firmware: '1.2', bios_vendor: 'SeaBIOS' }} />
        <KeyValueGrid fields={[['vm.swappiness', 60], ['grub.cfg readable', true], ['uuid', 'a-b']]} />
      </>,
    );
    const terms = [...container.querySelectorAll('dt')].map((d) => d.textContent);
    expect(terms).toEqual(['SKU', 'EC firmware', 'BIOS vendor', 'vm.swappiness', 'grub.cfg readable', 'UUID']);
  });

  it('KeyValueGrid applies a formatter only to present values', () => {
    const fmt = vi.fn((v: number) => `${v} s`);
    render(
      <KeyValueGrid
        data={{ up: 5, down: null }}
        fields={[
          ['uptime', (d) => d.up, fmt],
          ['downtime', (d) => d.down, fmt],
          ['fixed', 'plain'],
        ]}
      />,
    );
    expect(screen.getByText('5 s')).toBeInTheDocument();
    expect(fmt).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Not available')).toBeInTheDocument();
    expect(screen.getByText('Uptime')).toBeInTheDocument();
  });
});

describe('Dialog', () => {
  function Harness({ onOpenChange }: { onOpenChange: (open: boolean) => void }) {
    const [open, setOpen] = React.useState(true);
    return (
      <Dialog
        open={open}
        onOpenChange={(o) => {
          setOpen(o);
          onOpenChange(o);
        }}
      >
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Restart cups?</DialogTitle>
        </DialogContent>
      </Dialog>
    );
  }

  it.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>]>([
    ['the Close button', (user) => user.click(screen.getByRole('button', { name: 'Close' }))],
    ['Escape', (user) => user.keyboard('{Escape}')],
  ])('closes with %s and reports it', async (_label, close) => {
    const user = userEvent.setup();
    const onOpenChange = vi.fn();
    render(<Harness onOpenChange={onOpenChange} />);
    expect(screen.getByRole('dialog', { name: 'Restart cups?' })).toBeInTheDocument();
    await close(user);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('Dialog focus on close', () => {
  // A row's Info button opens the dialog; `drop` takes the table away while it is open.
  function Page({ drop = false }: { drop?: boolean }) {
    const [open, setOpen] = React.useState(false);
    return (
      <main>
        <h1 tabIndex={-1}>Files</h1>
        {!(drop && open) && (
          <table>
            <tbody>
              <tr tabIndex={0} data-testid="row">
                <td>notes.txt</td>
                <td>
                  <Button onClick={() => setOpen(true)}>Info</Button>
                </td>
              </tr>
            </tbody>
          </table>
        )}
        <Dialog open={open} onOpenChange={setOpen}>
          <DialogContent aria-describedby={undefined}>
            <DialogTitle>notes.txt</DialogTitle>
          </DialogContent>
        </Dialog>
      </main>
    );
  }
  // WebKit gives a pressed button no focus: the press alone, as the window sees it.
  const pressWithoutFocus = (el: HTMLElement) => {
    fireEvent.pointerDown(el);
    fireEvent.mouseDown(el);
    fireEvent.click(el);
  };

  it.each<[string, boolean, string]>([
    ['to the control that opened it, pressed without taking the focus', false, 'Info'],
    ['to the page heading when that control and its row are gone', true, 'Files'],
  ])('Escape returns the focus %s', async (_l, drop, want) => {
    render(<Page drop={drop} />);
    // The row has the focus, as after the arrow keys; the press does not move it.
    screen.getByTestId('row').focus();
    pressWithoutFocus(screen.getByRole('button', { name: 'Info' }));
    await screen.findByRole('dialog', { name: 'notes.txt' });
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(document.activeElement?.textContent).toBe(want);
  });
});

describe('Details', () => {
  it('follows its open prop even after the user toggled it', async () => {
    const user = userEvent.setup();
    const view = (open: boolean) => (
      <Details open={open}>
        <DetailsSummary>More</DetailsSummary>
        <p>hidden body</p>
      </Details>
    );
    const { rerender } = render(view(false));
    expect(screen.queryByText('hidden body')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'More' }));
    expect(screen.getByText('hidden body')).toBeInTheDocument();
    rerender(view(true));
    await user.click(screen.getByRole('button', { name: 'More' }));
    expect(screen.queryByText('hidden body')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'More' }));
    act(() => rerender(view(false)));
    expect(screen.queryByText('hidden body')).not.toBeInTheDocument();
  });
});
