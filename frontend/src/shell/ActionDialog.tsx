import * as React from 'react';
import { useQueryClient } from '@tanstack/react-query';
import {
  CircleCheck,
  CircleX,
  Info,
  KeyRound,
  ShieldCheck,
  Terminal,
  TriangleAlert,
  Undo2,
  type LucideIcon,
} from 'lucide-react';
import { ErrorPanel } from '@/components/query-view';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Details, DetailsSummary } from '@/components/ui/details';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { ProgressBar } from '@/components/ui/progress';
import { Spinner } from '@/components/ui/spinner';
import { CodeBlock } from '@/components/ui/values';
import { followTask } from '@/lib/action-flow';
import { cancelTask, executeAction, previewAction } from '@/lib/bridge';
import { toAppError, type AppError } from '@/lib/errors';
import { useUiStore, type PendingAction } from '@/lib/store';
import { finiteOrNull, listOf, memberOf, textOf, textOrUndefined } from '@/lib/text';
import type { Task } from '@/lib/types';
import { cn } from '@/lib/utils';

export const LOG_SHOWN = 200;

type BadgeVariant = 'secondary' | 'warning' | 'destructive';

export function riskLook(risk: unknown): { badge: BadgeVariant; run: 'default' | 'destructive' } {
  if (risk === 'medium') return { badge: 'warning', run: 'default' };
  if (risk === 'high' || risk === 'critical') return { badge: 'destructive', run: 'destructive' };
  return { badge: 'secondary', run: 'default' };
}

/** The plan as the dialog shows it; every member read defensively (a plan is outside input). */
export interface ShownPlan {
  title: string;
  summary: string;
  details: string[];
  warnings: string[];
  risk: string;
  privileged: boolean;
  polkit: boolean;
  phrase: string | null;
  commands: string[];
  recovery?: string;
  undo?: string;
  /** What running it confirms, handed back unchanged with the run. */
  digest: unknown;
}

export function readPlan(plan: unknown): ShownPlan {
  const phrase = memberOf(plan, 'confirm_phrase');
  return {
    title: textOf(memberOf(plan, 'title')),
    summary: textOf(memberOf(plan, 'summary')),
    details: listOf(memberOf(plan, 'details')).map(textOf),
    warnings: listOf(memberOf(plan, 'warnings')).map(textOf),
    risk: textOf(memberOf(plan, 'risk')),
    privileged: memberOf(plan, 'privileged') === true,
    polkit: memberOf(plan, 'polkit') === true,
    phrase: phrase === null || phrase === undefined || phrase === '' ? null : textOf(phrase),
    commands: listOf(memberOf(plan, 'commands')).map(textOf),
    recovery: textOrUndefined(memberOf(plan, 'recovery')),
    undo: textOrUndefined(memberOf(plan, 'undo')),
    digest: memberOf(plan, 'digest') ?? null,
  };
}

/** The typed text, trimmed, equals the phrase exactly; no phrase needs nothing typed. */
export function isConfirmed(phrase: string | null, typed: string): boolean {
  return phrase === null || typed.trim() === phrase;
}

/** The line that tells how a finished task ended. */
export function finishedLine(task: Task): { text: string; icon: LucideIcon; tone: string } {
  const verified = memberOf(memberOf(task.result, 'verification'), 'status');
  switch (task.status) {
    case 'success':
      return verified === 'verified'
        ? { text: 'Completed and verified', icon: CircleCheck, tone: 'text-success' }
        : { text: 'Completed (not verified)', icon: CircleCheck, tone: 'text-success' };
    case 'partial':
      return { text: 'Completed, but verification failed', icon: TriangleAlert, tone: 'text-warning' };
    case 'cancelled':
      return { text: 'Cancelled', icon: CircleX, tone: 'text-destructive' };
    default:
      return { text: 'Failed', icon: CircleX, tone: 'text-destructive' };
  }
}

export function logLines(log: unknown): string[] {
  return listOf(log).map(textOf);
}

function errorOf(value: unknown): AppError | null {
  return value !== null && typeof value === 'object' ? toAppError(value) : null;
}

/** Keeps a page's result drawing from taking the dialog down. */
class ResultBoundary extends React.Component<{ children: React.ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error: error ?? new Error('the result could not be drawn') };
  }
  render() {
    if (this.state.error) return <ErrorPanel error={toAppError(this.state.error)} />;
    return this.props.children;
  }
}

// The page's drawing runs inside the boundary, as a component of its own.
function ResultView({ render, output }: { render: NonNullable<PendingAction['renderResult']>; output: unknown }) {
  return <>{render(output)}</>;
}

function Section({ icon: Icon, title, children }: { icon: LucideIcon; title: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-1.5">
      <h3 className="flex items-center gap-1.5 text-[13px] font-semibold">
        <Icon aria-hidden className="size-4 text-muted-foreground" />
        {title}
      </h3>
      {children}
    </section>
  );
}

function Bullets({ items, className }: { items: string[]; className?: string }) {
  return (
    <ul className={cn('list-disc pl-5 text-[13px]', className)}>
      {items.map((d, i) => (
        <li key={i} className="whitespace-pre-line break-words">
          {d}
        </li>
      ))}
    </ul>
  );
}

function LogBlock({ lines, open }: { lines: string[]; open: boolean }) {
  if (lines.length === 0) return null;
  return (
    <Details open={open}>
      <DetailsSummary>Output ({lines.length} lines)</DetailsSummary>
      <CodeBlock className="max-h-[12rem]" value={lines.slice(-LOG_SHOWN).join('\n')} />
    </Details>
  );
}

function VerificationBox({ verification }: { verification: unknown }) {
  const status = textOf(memberOf(verification, 'status'));
  const detail = textOf(memberOf(verification, 'detail'));
  return (
    <div
      className={cn(
        'rounded-xl border px-3.5 py-2.5 text-[13px]',
        status === 'verified' ? 'border-success/40' : status === 'failed' ? 'border-warning/50' : 'border-border',
      )}
    >
      <b>Verification ({status}):</b> {detail}
    </div>
  );
}

function TaskView({ task, plan, renderResult }: { task: Task; plan: ShownPlan | null; renderResult?: PendingAction['renderResult'] }) {
  const running = task.status === 'running';
  const verification = memberOf(task.result, 'verification');
  const hasVerification = verification !== null && typeof verification === 'object';
  const error = errorOf(task.error);
  const output = memberOf(task.result, 'output');
  const lines = logLines(task.log);
  const end = running ? null : finishedLine(task);
  const EndIcon = end?.icon;
  return (
    <div aria-live="polite" className="flex flex-col gap-3">
      <div className="flex items-center gap-2.5 text-[14px] font-medium">
        {running ? (
          <>
            <Spinner size={20} label="Running" />
            <span className="break-words">{textOf(task.stage)}</span>
          </>
        ) : (
          EndIcon && (
            <>
              <EndIcon aria-hidden className={cn('size-5', end.tone)} />
              <span data-testid="task-end">{end.text}</span>
            </>
          )
        )}
      </div>
      {running && <ProgressBar value={finiteOrNull(task.progress)} label="Operation progress" />}
      {hasVerification && <VerificationBox verification={verification} />}
      {error && <ErrorPanel error={error} />}
      {!running && task.status === 'failed' && plan?.recovery && (
        <p className="text-[13px]">
          <b>Recovery:</b> {plan.recovery}
        </p>
      )}
      {!running && renderResult && output !== undefined && output !== null && output !== '' && (
        <ResultBoundary>
          <ResultView render={renderResult} output={output} />
        </ResultBoundary>
      )}
      <LogBlock lines={lines} open={running} />
    </div>
  );
}

function PlanView({ plan, showCommands }: { plan: ShownPlan; showCommands: boolean }) {
  return (
    <div className="flex flex-col gap-4">
      {plan.details.length > 0 && (
        <Section icon={Info} title="What will happen">
          <Bullets items={plan.details} className="max-h-[14rem] overflow-y-auto" />
        </Section>
      )}
      {plan.warnings.length > 0 && (
        <div className="rounded-xl border border-destructive/35 bg-destructive/6 px-3.5 py-3">
          <Section icon={TriangleAlert} title="Warnings">
            <Bullets items={plan.warnings} />
          </Section>
        </div>
      )}
      {showCommands && plan.commands.length > 0 && (
        <Section icon={Terminal} title="Exact operations">
          <CodeBlock className="max-h-[8rem]" value={plan.commands.join('\n')} />
        </Section>
      )}
      {plan.undo && (
        <p className="flex items-start gap-1.5 text-[13px] text-muted-foreground">
          <Undo2 aria-hidden className="mt-0.5 size-4 shrink-0" />
          <span className="break-words">
            Undo: {plan.undo}
          </span>
        </p>
      )}
      {plan.recovery && (
        <p className="flex items-start gap-1.5 text-[13px] text-muted-foreground">
          <ShieldCheck aria-hidden className="mt-0.5 size-4 shrink-0" />
          <span className="break-words">
            Recovery: {plan.recovery}
          </span>
        </p>
      )}
    </div>
  );
}

function focusOnMount(el: HTMLInputElement | null) {
  el?.focus();
}

/** One pending action, from its preview to the end of its task; mounted afresh for every request. */
function ActionFlow({ pending }: { pending: PendingAction }) {
  const client = useQueryClient();
  const clearAction = useUiStore((s) => s.clearAction);
  const attachTask = useUiStore((s) => s.attachTask);
  const prefs = useUiStore((s) => s.prefs);
  const taskId = useUiStore((s) => (s.pendingAction?.token === pending.token ? s.pendingAction.taskId : undefined));
  const task = useUiStore((s) => (taskId === undefined ? undefined : s.tasks.get(taskId)));
  const [plan, setPlan] = React.useState<ShownPlan | null>(null);
  const [error, setError] = React.useState<AppError | null>(null);
  const [typed, setTyped] = React.useState('');
  const [submitting, setSubmitting] = React.useState(false);
  // Each try of the preview (a plan that cannot run yet offers another).
  const [attempt, setAttempt] = React.useState(0);

  // A reply meant for a request that was replaced or cleared is dropped.
  const isCurrent = React.useCallback(() => useUiStore.getState().pendingAction?.token === pending.token, [pending.token]);

  React.useEffect(() => {
    previewAction(pending.action).then(
      (p) => isCurrent() && setPlan(readPlan(p)),
      (e) => isCurrent() && setError(toAppError(e)),
    );
  }, [pending.action, isCurrent, attempt]);

  // Plans afresh: what the user confirms next is what the program plans now.
  const tryAgain = () => {
    setError(null);
    setPlan(null);
    setTyped('');
    setAttempt((n) => n + 1);
  };

  const run = () => {
    if (!plan) return;
    setSubmitting(true);
    setError(null);
    executeAction(pending.action, plan.phrase === null ? null : typed, plan.digest).then(
      (id) => {
        const taskIdText = textOf(id);
        // The end-of-task work goes with the task, dialog open or not.
        followTask(taskIdText, { invalidate: pending.invalidate, onDone: pending.onDone }, client);
        if (!isCurrent()) return;
        attachTask(pending.token, taskIdText);
        setSubmitting(false);
      },
      (e) => {
        if (!isCurrent()) return;
        setError(toAppError(e));
        setSubmitting(false);
      },
    );
  };

  const cancel = () => {
    if (!task) return;
    cancelTask(textOf(task.id)).catch((e) => isCurrent() && setError(toAppError(e)));
  };

  const running = task?.status === 'running';
  const started = taskId !== undefined;
  const showCommands = memberOf(prefs, 'show_commands') !== false;
  const look = riskLook(plan?.risk);

  let title: React.ReactNode = 'Preparing…';
  if (plan) title = plan.title;
  const description = plan && !started ? plan.summary : undefined;

  return (
    <Dialog open onOpenChange={(o) => !o && clearAction()}>
      <DialogContent wide {...(description ? {} : { 'aria-describedby': undefined })}>
        <DialogHeader>
          <DialogTitle className="flex flex-wrap items-center gap-2">
            <span className="break-words">{title}</span>
            {plan && (
              <>
                <Badge variant={look.badge}>Risk: {plan.risk}</Badge>
                {plan.privileged && (
                  <Badge variant="warning">
                    <KeyRound aria-hidden />
                    Administrator
                  </Badge>
                )}
                {plan.polkit && <Badge variant="secondary">PolicyKit may prompt</Badge>}
              </>
            )}
          </DialogTitle>
          {description && <DialogDescription className="break-words">{description}</DialogDescription>}
        </DialogHeader>

        {!started && !plan && !error && (
          <div className="flex items-center gap-2.5 py-6 text-[13px] text-muted-foreground">
            <Spinner size={18} label="Preparing" />
            Validating and building a preview (dry run)…
          </div>
        )}
        {!started && error && <ErrorPanel error={error} onRetry={tryAgain} />}
        {!started && plan && (
          <>
            <PlanView plan={plan} showCommands={showCommands} />
            {plan.phrase !== null && (
              <div className="rounded-xl border border-warning/50 px-3.5 py-3">
                <label htmlFor="confirm-phrase" className="mb-2 block text-[13px]">
                  Type <code className="rounded bg-muted px-1 font-mono">{plan.phrase}</code> to confirm
                </label>
                <Input
                  id="confirm-phrase"
                  ref={focusOnMount}
                  autoComplete="off"
                  value={typed}
                  onChange={(e) => setTyped(e.target.value)}
                />
              </div>
            )}
          </>
        )}
        {started && task && <TaskView task={task} plan={plan} renderResult={pending.renderResult} />}
        {started && error && task && <ErrorPanel error={error} />}

        <DialogFooter className="items-center">
          {!started && (
            <>
              <Button variant="outline" onClick={clearAction}>
                Cancel
              </Button>
              <Button
                variant={look.run}
                disabled={!plan || !isConfirmed(plan.phrase, typed)}
                loading={submitting}
                onClick={run}
              >
                {plan?.privileged ? 'Authenticate & run' : 'Run'}
              </Button>
            </>
          )}
          {started && (running || !task) && (
            <>
              <span className="mr-auto text-[12.5px] text-muted-foreground">
                You can close this dialog; the task continues in Tasks.
              </span>
              {task &&
                (task.cancellable === true ? (
                  <Button variant="outline" onClick={cancel}>
                    Cancel operation
                  </Button>
                ) : (
                  <span className="text-[12.5px] text-muted-foreground">This stage cannot be safely cancelled.</span>
                ))}
            </>
          )}
          {started && task && !running && <Button onClick={clearAction}>Close</Button>}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** The one action dialog of the window: open exactly while an action is pending. */
export function ActionDialog() {
  const pending = useUiStore((s) => s.pendingAction);
  if (!pending) return null;
  return <ActionFlow key={pending.token} pending={pending} />;
}
