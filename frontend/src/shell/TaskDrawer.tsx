import { Dialog as DialogPrimitive } from 'radix-ui';
import { X } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { ProgressBar } from '@/components/ui/progress';
import { cancelTask } from '@/lib/bridge';
import { formatAgo } from '@/lib/format';
import { useUiStore } from '@/lib/store';
import { finiteOrNull, memberOf, textOf, textOrUndefined } from '@/lib/text';
import type { Task } from '@/lib/types';

type BadgeVariant = 'success' | 'default' | 'warning' | 'destructive';

export function statusVariant(status: unknown): BadgeVariant {
  if (status === 'success') return 'success';
  if (status === 'running') return 'default';
  if (status === 'partial') return 'warning';
  return 'destructive';
}

/** The start as an instant; texts with different offsets compare by time, unreadable ones last. */
function startedAt(task: Task): number {
  const t = Date.parse(textOf(task.started));
  return Number.isNaN(t) ? -Infinity : t;
}

/** Running tasks first; within each part the newest start first. */
export function orderTasks(tasks: Iterable<Task>): Task[] {
  const all = [...tasks].filter((t) => t !== null && typeof t === 'object');
  const byStart = (a: Task, b: Task) => {
    const d = startedAt(b) - startedAt(a);
    return Number.isNaN(d) ? 0 : d;
  };
  const running = all.filter((t) => t.status === 'running').sort(byStart);
  const rest = all.filter((t) => t.status !== 'running').sort(byStart);
  return [...running, ...rest];
}

function TaskCard({ task }: { task: Task }) {
  const title = textOf(task.title);
  const status = textOf(task.status);
  const running = task.status === 'running';
  const verification = textOrUndefined(memberOf(memberOf(task.result, 'verification'), 'detail'));
  const error = textOrUndefined(memberOf(task.error, 'message'));
  return (
    <li className="rounded-2xl border border-border/70 bg-card p-3.5">
      <div className="flex items-start gap-2">
        <span className="min-w-0 flex-1 truncate text-[13.5px] font-semibold" title={title}>
          {title}
        </span>
        <Badge variant={statusVariant(task.status)}>{status}</Badge>
      </div>
      <div className="mt-1 text-[11.5px] text-muted-foreground">
        {textOf(task.stage)} · {formatAgo(textOf(task.started))}
      </div>
      {running && (
        <ProgressBar className="mt-2.5" value={finiteOrNull(task.progress)} label={title} />
      )}
      {running && task.cancellable === true && (
        <Button
          variant="outline"
          size="sm"
          className="mt-2.5"
          onClick={() => {
            // The next "task" event tells the outcome; a refusal changes nothing here.
            cancelTask(textOf(task.id)).catch(() => {});
          }}
        >
          Cancel
        </Button>
      )}
      {verification && <p className="mt-2 break-words text-[12px]">{verification}</p>}
      {error && <p className="mt-2 break-words text-[12px] text-destructive">{error}</p>}
    </li>
  );
}

export function TaskDrawer() {
  const open = useUiStore((s) => s.taskDrawer);
  const tasks = useUiStore((s) => s.tasks);
  const setTaskDrawer = useUiStore((s) => s.setTaskDrawer);
  const navigate = useUiStore((s) => s.navigate);
  const list = open ? orderTasks(tasks.values()) : [];
  return (
    <DialogPrimitive.Root open={open} onOpenChange={setTaskDrawer}>
      <DialogPrimitive.Portal>
        {/* Below the dialogs, the navigation drawer and the palette. */}
        <DialogPrimitive.Overlay className="fixed inset-0 z-40 bg-black/20" />
        <DialogPrimitive.Content
          aria-describedby={undefined}
          className="fixed inset-y-0 right-0 z-40 flex w-full animate-in flex-col border-l border-border bg-background shadow-palette sm:w-[400px]"
        >
          <div className="flex items-center justify-between border-b border-border/70 px-5 py-4">
            <DialogPrimitive.Title className="text-[15px] font-semibold">Background tasks</DialogPrimitive.Title>
            <DialogPrimitive.Close
              aria-label="Close"
              className="inline-flex size-9 items-center justify-center rounded-full text-muted-foreground hover:bg-accent hover:text-foreground"
            >
              <X aria-hidden className="size-4" />
            </DialogPrimitive.Close>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-4">
            {list.length === 0 ? (
              <p className="py-16 text-center text-[13px] text-muted-foreground">No tasks in this session.</p>
            ) : (
              <ul className="flex flex-col gap-2.5">
                {list.map((t, i) => (
                  <TaskCard key={`${textOf(t.id)}-${i}`} task={t} />
                ))}
              </ul>
            )}
          </div>
          <div className="border-t border-border/70 p-4">
            <Button
              variant="outline"
              size="sm"
              className="w-full"
              onClick={() => {
                setTaskDrawer(false);
                navigate('tasks');
              }}
            >
              Open operation history
            </Button>
          </div>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
