import { TriangleAlert } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { useConfirmStore } from '@/lib/confirm';

export function ConfirmDialog() {
  const shown = useConfirmStore((s) => s.shown);
  if (!shown) return null;
  return (
    // Escape, a click outside and the close button answer no, also for a notice.
    <Dialog open onOpenChange={(o) => !o && shown.answer(false)}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            {!shown.info && <TriangleAlert aria-hidden className="size-[18px] shrink-0 text-warning" />}
            {shown.title}
          </DialogTitle>
          {shown.body ? (
            <DialogDescription className="whitespace-pre-line">{shown.body}</DialogDescription>
          ) : (
            <DialogDescription className="sr-only">{shown.title}</DialogDescription>
          )}
        </DialogHeader>
        <DialogFooter>
          {shown.info ? (
            <Button onClick={() => shown.answer(true)}>Close</Button>
          ) : (
            <>
              <Button variant="outline" onClick={() => shown.answer(false)}>
                Cancel
              </Button>
              <Button variant={shown.destructive ? 'destructive' : 'default'} onClick={() => shown.answer(true)}>
                {shown.confirmLabel || 'Confirm'}
              </Button>
            </>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
