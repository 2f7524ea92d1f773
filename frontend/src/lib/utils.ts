import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

/** Joins class lists; a later utility replaces an earlier one of the same kind. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}

// A class is matched on its last segment so "sm:h-8" and "!h-[30px]" go too.
const HEIGHT_CLASS = /^!?h-(?:\d+(?:\.\d+)?|\[[^\]]*\])!?$/;
const DISPLAY_CLASS = /^!?(?:block|inline|inline-block|inline-flex|grid)!?$/;

function dropClasses(className: string | undefined, pattern: RegExp): string {
  if (!className) return '';
  return className
    .split(/\s+/)
    .filter((token) => token && !pattern.test(token.slice(token.lastIndexOf(':') + 1)))
    .join(' ');
}

/** Controls keep their fixed height whatever height a caller asks for. */
export function withoutHeight(className?: string): string {
  return dropClasses(className, HEIGHT_CLASS);
}

/** The select trigger also keeps its own display. */
export function withoutHeightOrDisplay(className?: string): string {
  return dropClasses(withoutHeight(className), DISPLAY_CLASS);
}
