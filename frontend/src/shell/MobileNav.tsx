import { Dialog as DialogPrimitive } from 'radix-ui';
import { X } from 'lucide-react';
import { useUiStore } from '@/lib/store';
import { BrandBlock } from './brand';
import { HostCard, NavList } from './Sidebar';

/** The navigation as a drawer, for windows too narrow for the sidebar. */
export function MobileNav() {
  const mobileNav = useUiStore((s) => s.mobileNav);
  const setMobileNav = useUiStore((s) => s.setMobileNav);
  return (
  <DialogPrimitive.Root open={mobileNav} onOpenChange={setMobileNav}>
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay className="dialog-overlay fixed inset-0 z-50 bg-black/45" />
      <DialogPrimitive.Content
        aria-describedby={undefined}
        className="fixed inset-y-0 left-0 z-50 flex w-[290px] max-w-[86vw] flex-col bg-sidebar py-4 shadow-palette"
      >
        <DialogPrimitive.Title className="sr-only">Navigation</DialogPrimitive.Title>
        <div className="flex items-center justify-between gap-2 px-3 pb-3">
          <BrandBlock expanded />
          <DialogPrimitive.Close
            aria-label="Close navigation"
            className="inline-flex size-9 items-center justify-center rounded-full text-sidebar-foreground/80 hover:bg-white/10"
          >
            <X aria-hidden className="size-4" />
          </DialogPrimitive.Close>
        </div>
        <NavList collapsed={false} onChosen={() => setMobileNav(false)} />
        <HostCard />
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  </DialogPrimitive.Root>
  );
}
