// Rules of the access screen, kept apart from the component.

/** The API address as typed on the access screen: trimmed, without one trailing "/". Empty when nothing is left. */
export function normalizeApiAddress(typed: string): string {
  const trimmed = typed.trim();
  return trimmed.endsWith('/') ? trimmed.slice(0, -1) : trimmed;
}
