import { cn } from '@/lib/utils';

export interface ProgressBarProps {
  value: number | null | undefined;
  label?: string;
  className?: string;
  indicatorClass?: string;
  /** A bar that follows live samples: it jumps to each value, since sliding to it draws frames for as long as the window is open. */
  live?: boolean;
}

export function ProgressBar({ value, label, className, indicatorClass, live = false }: ProgressBarProps) {
  const indeterminate = value === null || value === undefined;
  const n = Number(value);
  const pct = indeterminate ? 0 : Math.min(100, Math.max(0, Number.isFinite(n) ? n : 0));
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : Math.round(pct)}
      className={cn('relative h-2 w-full overflow-hidden rounded-full bg-foreground/7', className)}
    >
      <div
        className={cn(
          'h-full rounded-full',
          !live && 'transition-[width] duration-150 ease-standard',
          indicatorClass ?? 'bg-primary',
          indeterminate && 'w-1/3 animate-pulse',
        )}
        style={indeterminate ? undefined : { width: `${pct}%` }}
      />
    </div>
  );
}
