export const ERROR_CODES = [
  'invalid_input',
  'not_available',
  'missing_dependency',
  'permission_required',
  'permission_denied',
  'command_failed',
  'timeout',
  'cancelled',
  'protected',
  'not_found',
  'internal',
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

/** The one error form that front-end code ever sees from the program. */
export class AppError extends Error {
  code: ErrorCode | string;
  detail?: string;
  recovery?: string;

  constructor(message: string, code: ErrorCode | string = 'internal', detail?: string, recovery?: string) {
    super(message);
    this.name = 'AppError';
    this.code = code;
    if (detail) this.detail = detail;
    if (recovery) this.recovery = recovery;
  }
}

function textOf(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

function jsonText(value: object): string {
  try {
    const text = JSON.stringify(value);
    if (text && text !== '{}') return text.length > 500 ? `${text.slice(0, 500)}…` : text;
  } catch {
    // cyclic or otherwise unserialisable
  }
  return 'Unexpected error';
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** Builds an AppError from whatever a rejection carried. */
export function toAppError(value: unknown): AppError {
  if (value instanceof AppError) return value;
  if (value !== null && typeof value === 'object') {
    const v = value as Record<string, unknown>;
    // An object without a message would otherwise read as "[object Object]".
    const message = nonEmptyText(v.message) ?? jsonText(value);
    return new AppError(message, nonEmptyText(v.code) ?? 'internal', nonEmptyText(v.detail), nonEmptyText(v.recovery));
  }
  return new AppError(textOf(value));
}
