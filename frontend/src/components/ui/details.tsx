import * as React from 'react';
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
  const bodyId = React.useId();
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
    // A plain disclosure: the body fades in by CSS alone, so opening one
    // measures nothing (a page of open reports used to lay itself out once per
    // section before its first paint).
    <div className={className} data-state={isOpen ? 'open' : 'closed'}>
      <button
        type="button"
        aria-expanded={isOpen}
        aria-controls={isOpen ? bodyId : undefined}
        data-state={isOpen ? 'open' : 'closed'}
        onClick={() => setOpen((o) => !o)}
        className={cn(
          'group inline-flex min-h-9 items-center gap-1.5 rounded-token text-[13px] font-medium text-muted-foreground transition-colors duration-150 hover:text-foreground',
          summary?.props.className,
          small && 'text-xs',
        )}
      >
        <ChevronRight className="size-4 shrink-0 transition-transform duration-150 ease-standard group-data-[state=open]:rotate-90" />
        {summary?.props.children}
      </button>
      {isOpen && (
        <div id={bodyId} data-state="open" className="mt-2 animate-in">
          {body}
        </div>
      )}
    </div>
  );
}
