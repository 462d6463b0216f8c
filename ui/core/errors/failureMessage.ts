// The one rule for turning a failure into the text the operator reads: an error object's message, a native
// failure's own message string (the host rejects with plain strings), or the caller's fixed fallback when
// the failure carries no text.
export function failureMessage(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return fallback;
}
