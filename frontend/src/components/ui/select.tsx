import * as React from 'react';
import { Select as SelectPrimitive } from 'radix-ui';
import { Check, ChevronDown, ChevronUp } from 'lucide-react';
import { cn, withoutHeightOrDisplay } from '@/lib/utils';

// The list box reserves the empty text, so an option with value "" travels under this name.
export const NONE_VALUE = '__none__';

interface Item {
  value: string;
  label: React.ReactNode;
  disabled: boolean;
}
type Entry = { kind: 'item'; item: Item } | { kind: 'group'; label: React.ReactNode; items: Item[] };

function textOf(node: React.ReactNode): string {
  if (node === null || node === undefined || typeof node === 'boolean') return '';
  if (typeof node === 'string' || typeof node === 'number') return String(node);
  if (Array.isArray(node)) return node.map(textOf).join('');
  if (React.isValidElement<{ children?: React.ReactNode }>(node)) return textOf(node.props.children);
  return '';
}

type OptionProps = { value?: string | number; children?: React.ReactNode; disabled?: boolean; label?: string };

function readOption(el: React.ReactElement<OptionProps>): Item {
  const { value, children, disabled } = el.props;
  const v = value === undefined ? textOf(children) : String(value);
  return { value: v === '' ? NONE_VALUE : v, label: children, disabled: !!disabled };
}

function readChildren(children: React.ReactNode): Entry[] {
  const out: Entry[] = [];
  React.Children.forEach(children, (child) => {
    if (!React.isValidElement<OptionProps>(child)) return;
    if (child.type === 'option') out.push({ kind: 'item', item: readOption(child) });
    else if (child.type === 'optgroup') {
      const items: Item[] = [];
      React.Children.forEach(child.props.children, (c) => {
        if (React.isValidElement<OptionProps>(c) && c.type === 'option') items.push(readOption(c));
      });
      out.push({ kind: 'group', label: child.props.label, items });
    } else if (child.type === React.Fragment) {
      out.push(...readChildren(child.props.children));
    }
  });
  return out;
}

export interface SelectProps {
  value?: string;
  defaultValue?: string;
  onChange?: (event: { target: { value: string } }) => void;
  className?: string;
  disabled?: boolean;
  id?: string;
  'aria-label'?: string;
  title?: string;
  children?: React.ReactNode;
}

/** A styled list box filled like a native select, with option and optgroup children. */
export function Select({ value, defaultValue, onChange, className, disabled, id, title, children, ...rest }: SelectProps) {
  const entries = readChildren(children);
  const all = entries.flatMap((e) => (e.kind === 'item' ? [e.item] : e.items));
  const placeholder = all.find((i) => i.value === NONE_VALUE)?.label;

  return (
    <SelectPrimitive.Root
      // The empty text shows the placeholder, which is that option's label.
      value={value}
      defaultValue={defaultValue}
      disabled={disabled}
      onValueChange={(v) => onChange?.({ target: { value: v === NONE_VALUE ? '' : v } })}
    >
      <SelectPrimitive.Trigger
        id={id}
        title={title}
        aria-label={rest['aria-label']}
        className={cn(
          'flex h-11 min-w-32 items-center justify-between gap-2 rounded-xl border border-input bg-card px-3.5 text-left text-[13px] shadow-soft disabled:cursor-not-allowed disabled:opacity-45 data-[placeholder]:text-muted-foreground [&>span]:truncate',
          withoutHeightOrDisplay(className),
        )}
      >
        <SelectPrimitive.Value placeholder={placeholder} />
        <SelectPrimitive.Icon asChild>
          <ChevronDown className="size-4 shrink-0 opacity-50" />
        </SelectPrimitive.Icon>
      </SelectPrimitive.Trigger>
      <SelectPrimitive.Portal>
        <SelectPrimitive.Content
          position="popper"
          sideOffset={6}
          className="relative z-60 max-h-[min(24rem,var(--radix-select-content-available-height))] min-w-[var(--radix-select-trigger-width)] overflow-hidden rounded-2xl border border-border bg-card text-card-foreground shadow-soft animate-in"
        >
          <SelectPrimitive.ScrollUpButton className="flex h-6 items-center justify-center text-muted-foreground">
            <ChevronUp className="size-4" />
          </SelectPrimitive.ScrollUpButton>
          <SelectPrimitive.Viewport className="p-1.5">
            {entries.map((e, i) =>
              e.kind === 'item' ? (
                <SelectItem key={`i-${e.item.value}-${i}`} item={e.item} />
              ) : (
                <SelectPrimitive.Group key={`g-${i}`}>
                  {i > 0 && <SelectPrimitive.Separator className="my-1 h-px bg-border" />}
                  <SelectPrimitive.Label className="px-2.5 pb-1 pt-2 text-[10.5px] uppercase tracking-[0.08em] text-muted-foreground">
                    {e.label}
                  </SelectPrimitive.Label>
                  {e.items.map((item, j) => (
                    <SelectItem key={`${item.value}-${j}`} item={item} />
                  ))}
                </SelectPrimitive.Group>
              ),
            )}
          </SelectPrimitive.Viewport>
          <SelectPrimitive.ScrollDownButton className="flex h-6 items-center justify-center text-muted-foreground">
            <ChevronDown className="size-4" />
          </SelectPrimitive.ScrollDownButton>
        </SelectPrimitive.Content>
      </SelectPrimitive.Portal>
    </SelectPrimitive.Root>
  );
}

function SelectItem({ item }: { item: Item }) {
  return (
    <SelectPrimitive.Item
      value={item.value}
      disabled={item.disabled}
      className="relative flex min-h-9 cursor-default select-none items-center rounded-token py-1.5 pl-2.5 pr-8 text-[13px] outline-none data-[disabled]:opacity-45 data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground"
    >
      <SelectPrimitive.ItemText>{item.label}</SelectPrimitive.ItemText>
      <SelectPrimitive.ItemIndicator className="absolute right-2.5 inline-flex items-center">
        <Check className="size-4" />
      </SelectPrimitive.ItemIndicator>
    </SelectPrimitive.Item>
  );
}
