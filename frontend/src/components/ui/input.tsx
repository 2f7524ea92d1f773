import * as React from 'react';
import { cn, withoutHeight } from '@/lib/utils';

const fieldBase =
  'border border-input bg-card text-[13px] shadow-soft transition-[border-color,box-shadow] duration-150 ease-standard placeholder:text-muted-foreground hover:border-foreground/25 focus:border-ring disabled:cursor-not-allowed disabled:opacity-45';

export type InputProps = React.InputHTMLAttributes<HTMLInputElement> & { ref?: React.Ref<HTMLInputElement> };

export function Input({ className, type = 'text', ...props }: InputProps) {
  return (
    <input type={type} className={cn('h-11 w-full rounded-xl px-3.5', fieldBase, withoutHeight(className))} {...props} />
  );
}

export type TextareaProps = React.TextareaHTMLAttributes<HTMLTextAreaElement> & { ref?: React.Ref<HTMLTextAreaElement> };

export function Textarea({ className, ...props }: TextareaProps) {
  return (
    <textarea
      className={cn(
        'w-full resize-y rounded-xl border border-input bg-card p-3.5 font-mono text-[12.5px] placeholder:text-muted-foreground focus:border-ring',
        className,
      )}
      {...props}
    />
  );
}

export function FieldLabel({ className, ...props }: React.LabelHTMLAttributes<HTMLLabelElement>) {
  // The caller's htmlFor (or nested field) ties it to its control; the lint checks each FieldLabel use.
  // eslint-disable-next-line jsx-a11y/label-has-associated-control
  return <label className={cn('mb-1.5 block text-xs font-medium text-muted-foreground', className)} {...props} />;
}

export interface InlineFieldProps extends Omit<React.InputHTMLAttributes<HTMLInputElement>, 'width'> {
  label?: React.ReactNode;
  unit?: React.ReactNode;
  inputClassName?: string;
  /** Width class of the input. */
  width?: string;
}

export function InlineField({ label, unit, className, inputClassName, width = 'w-20', type = 'number', id, ...props }: InlineFieldProps) {
  const ownId = React.useId();
  const inputId = id ?? ownId;
  // The box is a div (it carries the focus ring); the label names the input.
  return (
    <div
      data-focus-box=""
      className={cn(
        'inline-flex h-11 items-center gap-2 rounded-xl border border-input bg-card pl-3.5 pr-3 text-[13px] shadow-soft',
        className,
      )}
    >
      {label !== undefined && (
        <label htmlFor={inputId} className="text-muted-foreground">
          {label}
        </label>
      )}
      <input
        id={inputId}
        type={type}
        className={cn(
          'bg-transparent text-right tabular-nums [appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none',
          width,
          inputClassName,
        )}
        {...props}
      />
      {unit !== undefined && <span className="text-xs text-muted-foreground">{unit}</span>}
    </div>
  );
}
