import * as React from 'react';
import { Collapsible } from 'radix-ui';
import { ChevronRight } from 'lucide-react';
import { cn } from '@/lib/utils';

export interface DetailsSummaryProps {
  className?: string;
  children?: React.ReactNode;
}

/** Marker component: Details turns it into the clickable heading. */
export function DetailsSummary(_props: DetailsSummaryProps): null {
  return null;
}

export interface DetailsProps {
  open?: boolean;
  className?: string;
  children?: React.ReactNode;
}

export function Details({ open = false, className, children }: DetailsProps) {
  const [isOpen, setOpen] = React.useState(open);
  const [givenOpen, setGivenOpen] = React.useState(open);
  // The prop sets the state whenever it changes; the user toggles freely in between.
  if (open !== givenOpen) {
    setGivenOpen(open);
    setOpen(open);
  }

  let summary: React.ReactElement<DetailsSummaryProps> | undefined;
  const body: React.ReactNode[] = [];
  React.Children.forEach(children, (child) => {
    if (!summary && React.isValidElement<DetailsSummaryProps>(child) && child.type === DetailsSummary) summary = child;
    else body.push(child);
  });
  const small = /\btext-xs\b/.test(summary?.props.className ?? '');

  return (
    <Collapsible.Root open={isOpen} onOpenChange={setOpen} className={className}>
      <Collapsible.Trigger
        className={cn(
          'group inline-flex min-h-9 items-center gap-1.5 rounded-token text-[13px] font-medium text-muted-foreground transition-colors duration-150 hover:text-foreground',
          summary?.props.className,
          small && 'text-xs',
        )}
      >
        <ChevronRight className="size-4 shrink-0 transition-transform duration-150 ease-standard group-data-[state=open]:rotate-90" />
        {summary?.props.children}
      </Collapsible.Trigger>
      <Collapsible.Content className="mt-2 animate-in">{body}</Collapsible.Content>
    </Collapsible.Root>
  );
}
