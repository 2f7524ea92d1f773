import * as React from 'react';
import { cva, type VariantProps } from 'class-variance-authority';
import { cn } from '@/lib/utils';

export const badgeVariants = cva(
  'inline-flex items-center gap-1 whitespace-nowrap rounded-full border px-2.5 py-1 text-[10.5px] font-semibold uppercase leading-none tracking-[0.04em] [&_svg]:size-3',
  {
    variants: {
      variant: {
        default: 'border-transparent bg-brand-ice text-brand-deep dark:bg-brand-sky/15 dark:text-brand-cyan',
        secondary: 'border-border bg-card text-secondary-foreground',
        success: 'border-transparent bg-success/11 text-success',
        warning: 'border-transparent bg-caution-bg text-caution-ink dark:bg-caution-bg-dark dark:text-caution-ink-dark',
        destructive: 'border-transparent bg-destructive/10 text-destructive-ink',
        outline: 'border-border text-muted-foreground',
      },
    },
    defaultVariants: { variant: 'default' },
  },
);

export interface BadgeProps extends React.HTMLAttributes<HTMLSpanElement>, VariantProps<typeof badgeVariants> {}

export function Badge({ className, variant, ...props }: BadgeProps) {
  return <span className={cn(badgeVariants({ variant }), className)} {...props} />;
}
