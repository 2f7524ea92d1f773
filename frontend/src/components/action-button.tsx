import * as React from 'react';
import { KeyRound } from 'lucide-react';
import { useUiStore } from '@/lib/store';
import { memberOf } from '@/lib/text';
import type { ActionRequest } from '@/lib/actions.generated';
import type { ActionRequestOptions } from '@/lib/types';
import { Button, type ButtonProps } from './ui/button';
import { CodeBlock } from './ui/values';

export interface ActionButtonProps extends ActionRequestOptions {
  action: ActionRequest;
  children?: React.ReactNode;
  icon?: React.ReactNode;
  variant?: ButtonProps['variant'];
  size?: ButtonProps['size'];
  disabled?: boolean;
  title?: string;
  className?: string;
}

/** Hands its action to the action dialog; pressing it changes nothing by itself. */
export function ActionButton({
  action,
  children,
  icon,
  variant = 'outline',
  size = 'sm',
  disabled,
  title,
  className,
  renderResult,
  invalidate,
  onDone,
}: ActionButtonProps) {
  const requestAction = useUiStore((s) => s.requestAction);
  return (
    <Button
      variant={variant}
      size={size}
      disabled={disabled}
      title={title}
      className={className}
      data-help-action={action.kind}
      onClick={(e) => {
        // A clickable row under the button does not react.
        e.stopPropagation();
        requestAction(action, { renderResult, invalidate, onDone });
      }}
    >
      {icon}
      {children}
    </Button>
  );
}

export interface PrivilegedReadButtonProps {
  what: string;
  arg?: string;
  label?: string;
  render?: (data: unknown, output: unknown) => React.ReactNode;
  invalidate?: string[];
}

/** Reads what only an administrator may see, through the same preview, authentication and task. */
export function PrivilegedReadButton({ what, arg, label = 'Load (administrator)', render, invalidate = [] }: PrivilegedReadButtonProps) {
  const action: ActionRequest = arg === undefined ? { kind: 'privileged_read', what } : { kind: 'privileged_read', what, arg };
  return (
    <ActionButton
      action={action}
      icon={<KeyRound aria-hidden />}
      invalidate={invalidate}
      renderResult={(output) =>
        render ? render(memberOf(output, 'data'), output) : <CodeBlock value={memberOf(output, 'data') ?? null} />
      }
    >
      {label}
    </ActionButton>
  );
}
