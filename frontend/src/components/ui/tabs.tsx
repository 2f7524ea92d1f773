import * as React from 'react';
import { Tabs as TabsPrimitive } from 'radix-ui';
import { cn } from '@/lib/utils';

export const Tabs = TabsPrimitive.Root;

export function TabsList({ className, ...props }: React.ComponentProps<typeof TabsPrimitive.List>) {
  return (
    <TabsPrimitive.List
      loop
      className={cn(
        'scroll-x inline-flex max-w-full items-center gap-1 rounded-[26px] border border-border/60 bg-card p-1.5 shadow-soft lg:flex-wrap',
        className,
      )}
      {...props}
    />
  );
}

export function TabsTrigger({ className, ...props }: React.ComponentProps<typeof TabsPrimitive.Trigger>) {
  return (
    <TabsPrimitive.Trigger
      className={cn(
        'inline-flex h-11 shrink-0 items-center gap-2 whitespace-nowrap rounded-full px-4 text-[13px] font-medium text-muted-foreground transition-colors duration-150 ease-standard hover:text-foreground disabled:pointer-events-none disabled:opacity-45 data-[state=active]:bg-primary data-[state=active]:text-primary-foreground [&_svg]:size-4 [&_svg]:opacity-80',
        className,
      )}
      {...props}
    />
  );
}

export function TabsContent({ className, ...props }: React.ComponentProps<typeof TabsPrimitive.Content>) {
  // Out of the Tab order: Tab goes from the selected tab straight to the panel's first control.
  return <TabsPrimitive.Content tabIndex={-1} className={cn('mt-6 animate-in', className)} {...props} />;
}
