import * as React from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { formatAgo, formatDateTime } from '@/lib/format';
import { refreshQueries } from '@/lib/query';
import { useUiStore } from '@/lib/store';
import { cn } from '@/lib/utils';

export interface PageHeaderProps {
  icon?: React.ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;
  title: React.ReactNode;
  description?: React.ReactNode;
  actions?: React.ReactNode;
  queries?: string[];
  updatedAt?: unknown;
  stale?: boolean;
}

// The last move to a page whose heading took the focus: a heading drawn
// again on the same page (a reply swapping its section) leaves focus alone.
let focusedArrival = 0;

export function PageHeader({ icon: Icon, title, description, actions, queries = [], updatedAt, stale = false }: PageHeaderProps) {
  const client = useQueryClient();
  const [spinning, setSpinning] = React.useState(false);
  const hasUpdated = updatedAt !== undefined && updatedAt !== null && updatedAt !== '';
  const arrival = useUiStore((s) => s.arrival);
  const heading = React.useRef<HTMLHeadingElement>(null);

  // A move to this page takes the focus to its heading, so the next Tab starts on the page, not in the sidebar.
  React.useEffect(() => {
    if (arrival <= focusedArrival || !heading.current) return;
    focusedArrival = arrival;
    heading.current.focus({ preventScroll: true });
  }, [arrival]);

  React.useEffect(() => {
    if (!spinning) return;
    const t = setTimeout(() => setSpinning(false), 700);
    return () => clearTimeout(t);
  }, [spinning]);

  const refresh = () => {
    setSpinning(true);
    refreshQueries(client, queries.length ? queries : undefined);
  };

  return (
    <header className="mb-8 flex flex-col gap-4 md:flex-row md:items-start md:justify-between">
      <div className="flex items-start gap-4">
        {Icon && (
          <span className="hidden size-14 shrink-0 items-center justify-center rounded-[18px] bg-primary text-primary-foreground sm:flex">
            <Icon aria-hidden className="size-6" />
          </span>
        )}
        <div className="min-w-0">
          <h1 ref={heading} tabIndex={-1} className="text-[22px] font-semibold leading-tight tracking-[-0.02em] sm:text-[26px]">{title}</h1>
          {description && (
            <p className="mt-1 max-w-[48rem] text-[13.5px] leading-relaxed text-muted-foreground">{description}</p>
          )}
        </div>
      </div>
      <div className="no-print flex flex-wrap items-center gap-2">
        {(hasUpdated || stale) && (
          <span
            className={cn('flex items-center gap-1.5 text-xs', stale ? 'text-warning' : 'text-muted-foreground')}
            title={hasUpdated ? formatDateTime(updatedAt) : undefined}
          >
            <span aria-hidden className={cn('size-1.5 rounded-full', stale ? 'bg-warning' : 'bg-success')} />
            {stale && 'Stale · '}
            {hasUpdated && `Updated ${formatAgo(updatedAt)}`}
          </span>
        )}
        {actions}
        <Button variant="outline" size="sm" aria-label="Refresh data" onClick={refresh}>
          <RefreshCw aria-hidden className={cn(spinning && 'animate-spin')} />
          Refresh
        </Button>
      </div>
    </header>
  );
}

export interface SectionCardProps {
  title?: React.ReactNode;
  description?: React.ReactNode;
  actions?: React.ReactNode;
  children?: React.ReactNode;
  className?: string;
}

export function SectionCard({ title, description, actions, children, className }: SectionCardProps) {
  return (
    <section className={cn('surface animate-in', className)}>
      {(title || actions) && (
        <div className="flex flex-wrap items-start justify-between gap-3 px-6 pb-1 pt-5">
          <div className="min-w-0">
            {title && (
              <h2 className="flex items-center gap-2 text-[15px] font-semibold [&_svg]:text-muted-foreground">{title}</h2>
            )}
            {description && <p className="mt-0.5 text-xs text-muted-foreground">{description}</p>}
          </div>
          {actions && <div className="flex flex-wrap items-center gap-2">{actions}</div>}
        </div>
      )}
      <div className="px-6 pb-6 pt-4">{children}</div>
    </section>
  );
}

export interface StatTileProps {
  label: React.ReactNode;
  value: React.ReactNode;
  sub?: React.ReactNode;
  icon?: React.ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;
  tone?: string;
}

export function StatTile({ label, value, sub, icon: Icon, tone }: StatTileProps) {
  return (
    <div className="surface animate-in px-6 py-5" data-help={typeof label === 'string' ? label : undefined}>
      <div className="flex items-center gap-2">
        <span className="eyebrow min-w-0 flex-1 truncate">{label}</span>
        {Icon && <Icon aria-hidden className="size-4 text-muted-foreground/70" />}
      </div>
      <div className={cn('mt-1.5 truncate text-[22px] font-semibold leading-none tabular-nums', tone)}>{value}</div>
      {sub !== undefined && sub !== null && sub !== '' && (
        <div className="mt-1.5 truncate text-xs text-muted-foreground" title={typeof sub === 'string' ? sub : undefined}>
          {sub}
        </div>
      )}
    </div>
  );
}
