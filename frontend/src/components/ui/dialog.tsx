import * as React from 'react';
import { Dialog as DialogPrimitive } from 'radix-ui';
import { X } from 'lucide-react';
import { cn } from '@/lib/utils';

export interface DialogProps {
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  children?: React.ReactNode;
}

export function Dialog(props: DialogProps) {
  return <DialogPrimitive.Root {...props} />;
}

export interface DialogContentProps extends React.ComponentProps<typeof DialogPrimitive.Content> {
  wide?: boolean;
}

const FOCUSABLE = 'button, a[href], input, select, textarea, summary, [tabindex]';

// The control last pressed or focused: WebKit gives a pressed button no
// focus, so a dialog it opened would find the focus elsewhere (the body, or
// the row the button sits in).
let touched: HTMLElement | null = null;
let tracking = false;
function trackPresses() {
  if (tracking) return;
  tracking = true;
  window.addEventListener(
    'pointerdown',
    (e) => {
      touched = e.target instanceof Element ? e.target.closest<HTMLElement>(FOCUSABLE) : null;
    },
    true,
  );
  window.addEventListener('focusin', (e) => {
    if (e.target instanceof HTMLElement) touched = e.target;
  }, true);
}

if (typeof window !== 'undefined') trackPresses();

function openerNow(): HTMLElement | null {
  if (touched?.isConnected) return touched;
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
}

/** Back to what opened the dialog; where that is gone, to the page's heading. */
function returnFocus(opener: HTMLElement | null) {
  const to = opener?.isConnected ? opener : document.querySelector<HTMLElement>('main h1[tabindex]') ?? document.getElementById('main');
  to?.focus({ preventScroll: true });
}

export function DialogContent({ className, children, wide = false, onOpenAutoFocus, onCloseAutoFocus, ...props }: DialogContentProps) {
  // Read as the dialog opens, before the focus moves into it.
  const opener = React.useRef<HTMLElement | null>(null);
  return (
    <DialogPrimitive.Portal>
      {/* Dimmed, not blurred: a blur is drawn again over the whole window whenever the page below changes. */}
      <DialogPrimitive.Overlay className="dialog-overlay fixed inset-0 z-50 bg-black/40" />
      <DialogPrimitive.Content
        className={cn(
          'dialog-panel fixed z-50 grid max-h-[92vh] gap-3 overflow-y-auto border border-border bg-card p-5 text-card-foreground shadow-soft',
          // A bottom sheet on narrow windows, a centred panel from 640 px.
          'inset-x-0 bottom-0 w-full rounded-t-[22px]',
          'sm:inset-x-auto sm:bottom-auto sm:left-1/2 sm:top-1/2 sm:w-[calc(100%-3rem)] sm:-translate-x-1/2 sm:-translate-y-1/2 sm:rounded-[22px] sm:p-7',
          wide ? 'sm:max-w-[56rem]' : 'sm:max-w-[36rem]',
          className,
        )}
        {...props}
        onOpenAutoFocus={(e) => {
          opener.current = openerNow();
          onOpenAutoFocus?.(e);
        }}
        onCloseAutoFocus={(e) => {
          onCloseAutoFocus?.(e);
          if (e.defaultPrevented) return;
          e.preventDefault();
          returnFocus(opener.current);
        }}
      >
        {children}
        <DialogPrimitive.Close
          aria-label="Close"
          className="absolute right-4 top-4 inline-flex size-8 items-center justify-center rounded-full text-muted-foreground transition-colors duration-150 hover:bg-accent hover:text-foreground"
        >
          <X className="size-4" />
        </DialogPrimitive.Close>
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}

export function DialogHeader({ className, ...props }: React.HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex flex-col gap-1 pr-6', className)} {...props} />;
}

export function DialogTitle({ className, ...props }: React.ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title className={cn('pr-6 text-[15px] font-semibold leading-snug', className)} {...props} />;
}

export function DialogDescription({ className, ...props }: React.ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description className={cn('text-sm text-muted-foreground', className)} {...props} />;
}

export function DialogFooter({ className, ...props }: React.HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex flex-wrap justify-end gap-2 pt-2', className)} {...props} />;
}
