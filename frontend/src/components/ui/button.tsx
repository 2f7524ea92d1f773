import * as React from 'react';
import { Slot } from 'radix-ui';
import { cva, type VariantProps } from 'class-variance-authority';
import { cn, withoutHeight } from '@/lib/utils';
import { Spinner } from './spinner';

export const buttonVariants = cva(
  "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-full text-[13px] font-medium transition-[background-color,color,border-color,box-shadow] duration-150 ease-standard active:translate-y-px disabled:pointer-events-none disabled:opacity-45 aria-disabled:pointer-events-none aria-disabled:opacity-45 [&_svg:not([data-spinner])]:size-[15px] [&_svg]:shrink-0",
  {
    variants: {
      variant: {
        default: 'bg-primary text-primary-foreground shadow-soft hover:bg-primary/90',
        destructive: 'bg-destructive text-destructive-foreground shadow-soft hover:bg-destructive/90',
        danger:
          'border border-destructive/35 bg-card text-destructive hover:border-destructive/60 hover:bg-destructive/6',
        outline: 'border border-border bg-card text-foreground hover:border-foreground/20 hover:bg-accent',
        secondary: 'bg-secondary text-secondary-foreground hover:bg-secondary/80',
        ghost: 'text-foreground/80 hover:bg-accent hover:text-foreground',
        link: 'text-primary-ink underline-offset-4 hover:underline',
      },
      size: {
        default: 'h-11 px-5',
        sm: 'h-11 px-4',
        lg: 'h-11 px-6',
        icon: 'h-11 w-11',
        chip: 'h-7 w-7 p-0',
      },
    },
    defaultVariants: { variant: 'default', size: 'default' },
  },
);

export interface ButtonProps
  extends React.ButtonHTMLAttributes<HTMLButtonElement>,
    VariantProps<typeof buttonVariants> {
  asChild?: boolean;
  loading?: boolean;
  ref?: React.Ref<HTMLButtonElement>;
}

export function Button({ className, variant, size, asChild = false, loading = false, disabled, children, ...props }: ButtonProps) {
  const classes = cn(buttonVariants({ variant, size }), withoutHeight(className));
  const spinner = loading && <Spinner size={16} label="Working" className="text-current" />;
  if (asChild) {
    // The child (a link, say) has no disabled state of its own: it is marked
    // disabled for assistive technology and kept from being followed.
    const off = disabled || loading;
    return (
      <Slot.Root
        className={classes}
        aria-disabled={off || undefined}
        aria-busy={loading || undefined}
        tabIndex={off ? -1 : undefined}
        {...props}
        onClick={
          off
            ? (e: React.MouseEvent<HTMLButtonElement>) => {
                e.preventDefault();
                e.stopPropagation();
              }
            : props.onClick
        }
      >
        {spinner}
        <Slot.Slottable>{children}</Slot.Slottable>
      </Slot.Root>
    );
  }
  return (
    <button
      type="button"
      className={classes}
      disabled={disabled || loading}
      aria-busy={loading || undefined}
      {...props}
    >
      {spinner}
      {children}
    </button>
  );
}
