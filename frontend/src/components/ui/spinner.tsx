import { cn } from '@/lib/utils';

const f = (n: number) => n.toFixed(2);
const at = (r: number, a: number) => `${f(25 + r * Math.cos(a))} ${f(25 + r * Math.sin(a))}`;

/** Eight-tooth cog outline round (25, 25) with the hub cut out (even-odd fill). */
function cogPath(): string {
  const s = (2 * Math.PI) / 8;
  const inner = 18.5;
  const outer = 23.5;
  let d = '';
  for (let n = 0; n < 8; n++) {
    const a = n * s - Math.PI / 2;
    d += `${n === 0 ? 'M' : 'L'}${at(inner, a - 0.3 * s)} `;
    d += `L${at(outer, a - 0.17 * s)} L${at(outer, a + 0.17 * s)} L${at(inner, a + 0.3 * s)} `;
    d += `A${inner} ${inner} 0 0 1 ${at(inner, a + 0.7 * s)} `;
  }
  d += 'Z M25 13.50 A11.5 11.5 0 1 0 25 36.50 A11.5 11.5 0 1 0 25 13.50 Z';
  return d;
}

export const COG_PATH = cogPath();

export interface SpinnerProps {
  size?: number;
  label?: string;
  className?: string;
}

export function Spinner({ size = 28, label = 'Loading', className }: SpinnerProps) {
  return (
    // An image, not a live region: a page announces its loading once
    // (PageFrame), not once per spinner.
    <svg
      role="img"
      data-spinner=""
      aria-label={label}
      width={size}
      height={size}
      viewBox="0 0 50 50"
      className={cn('shrink-0 text-spinner', className)}
    >
      <path d={COG_PATH} fill="currentColor" fillRule="evenodd" className="cog-origin animate-cog" />
      <g className="cog-origin animate-cog-pulse">
        {size >= 22 ? (
          // Monogram "O" of Orvan.
          <ellipse
            cx="25"
            cy="25"
            rx="4.6"
            ry="5.6"
            fill="none"
            stroke="currentColor"
            strokeWidth="3.1"
            strokeLinecap="round"
          />
        ) : (
          <circle cx="25" cy="25" r="4" fill="currentColor" />
        )}
      </g>
    </svg>
  );
}

export function LoadingBlock({ label = 'Loading…', className }: { label?: string; className?: string }) {
  return (
    <div
      aria-busy="true"
      className={cn('flex flex-col items-center justify-center gap-3 py-14 text-[13px] text-muted-foreground', className)}
    >
      <Spinner size={40} />
      <span>{label}</span>
    </div>
  );
}
