import { cn } from '@/lib/utils';

/** The application mark: a rounded square holding the monogram "O" over a base line. */
export function BrandMark({ className }: { className?: string }) {
  return (
    <svg viewBox="0 0 24 24" aria-hidden className={cn('size-6 shrink-0', className)}>
      <rect x="2" y="2" width="20" height="20" rx="6" fill="none" stroke="currentColor" strokeWidth="2" />
      <ellipse cx="12" cy="11" rx="3.6" ry="4.4" fill="none" stroke="currentColor" strokeWidth="2" />
      <path d="M7 18h10" stroke="currentColor" strokeWidth="2" strokeLinecap="round" />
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
