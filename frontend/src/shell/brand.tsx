import { cn } from '@/lib/utils';

/** The application mark: the "Z" of three strokes that the splash and the package icon draw too. */
export function BrandMark({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 32 32" aria-hidden fill="none" strokeWidth="6.2" strokeLinecap="round" className={cn('size-6 shrink-0', className)}>
      <path d="M8 8H24" stroke="currentColor" />
      <path d="M24 8L8 24" stroke="currentColor" strokeOpacity="0.82" />
      <path d="M8 24H24" stroke="currentColor" />
    </svg>
  );
}

export function BrandBlock({ expanded }: { expanded: boolean }) {
  return (
    <div className={cn('flex items-center gap-3 text-sidebar-foreground', expanded ? 'px-2' : 'justify-center')}>
      <span className="flex size-10 shrink-0 items-center justify-center rounded-xl bg-white/10">
        <BrandMark className="text-white" />
      </span>
      {expanded && (
        <span className="min-w-0">
          <span className="block truncate text-[15px] font-bold leading-tight">Zerlap Orvan</span>
          <span className="block truncate text-[10px] uppercase tracking-[0.12em] text-sidebar-foreground/70">
            System command center
          </span>
        </span>
      )}
    </div>
  );
}
