import * as React from 'react';
import { Inbox, type LucideIcon } from 'lucide-react';
import { cn } from '@/lib/utils';

export interface EmptyStateProps {
  icon?: LucideIcon;
  title?: React.ReactNode;
  description?: React.ReactNode;
  action?: React.ReactNode;
  compact?: boolean;
  className?: string;
}

export function EmptyState({ icon: Icon = Inbox, title, description, action, compact = false, className }: EmptyStateProps) {
  return (
    <div
      className={cn(
        'flex animate-in flex-col items-center rounded-[22px] border border-dashed border-border bg-card/60 px-6 text-center',
        compact ? 'py-10' : 'py-16',
        className,
      )}
    >
      <div className="relative mb-4 p-3">
        <span aria-hidden className="absolute inset-0 rounded-full bg-brand-ice/60 dark:bg-brand-sky/10" />
        <span className="relative flex size-14 items-center justify-center rounded-2xl bg-card ring-1 ring-border">
          <Icon className="size-6 text-brand-deep dark:text-brand-cyan" aria-hidden />
        </span>
      </div>
      {title !== undefined && <div className="text-[15px] font-semibold">{title}</div>}
      {description !== undefined && (
        <p className="mt-1 max-w-[28rem] text-[13px] leading-relaxed text-muted-foreground">{description}</p>
      )}
      {action !== undefined && <div className="mt-5 flex flex-wrap justify-center gap-2">{action}</div>}
    </div>
  );
}
