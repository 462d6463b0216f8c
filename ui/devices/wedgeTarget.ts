// Which key presses the keyboard-wedge scanner may treat as part of a read. A wedge scanner types into
// whatever has the focus, so the scanner only hears keys aimed at the page itself (no element focused, a
// button, a checkbox…) or at the one text field marked as taking scanner reads: the sale workspace's search
// box. Keys aimed at any other editable field — and always at a password field, marked or not — are the
// operator's own typing: they are never buffered, and their Enter or Tab is never taken for a code's end.

/** The attribute that marks a text field as taking scanner reads (the sale workspace's search box). */
export const SCAN_FIELD_ATTRIBUTE = 'data-scan-field';
/**
 * Its value on a field where the operator types something else (an amount in a dialog): a read typed there
 * is heard, its Enter never reaches the field's form, and its characters are taken out of the field again.
 */
export const SCAN_FIELD_UNDO = 'undo';

/** Input types that take no typed text: key presses aimed at them are heard as if no field had the focus. */
const NON_TEXT_INPUTS = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'image', 'range', 'color', 'hidden']);

/** Autocomplete tokens of secret fields, kept secret even while shown as plain text ("mostrar senha"). */
const SECRET_AUTOCOMPLETE = /\b(current-password|new-password|one-time-code)\b/i;

const EDITABLE_HOST = '[contenteditable=""], [contenteditable="true" i], [contenteditable="plaintext-only" i]';

function isElement(target: EventTarget | null | undefined): target is Element {
  return typeof (target as Element | null)?.tagName === 'string' && typeof (target as Element).getAttribute === 'function';
}

/** Whether the element is a password field: type "password", or a secret autocomplete token. */
export function isSecretField(element: Element): boolean {
  if (element.tagName !== 'INPUT') return false;
  const type = (element.getAttribute('type') ?? '').toLowerCase();
  return type === 'password' || SECRET_AUTOCOMPLETE.test(element.getAttribute('autocomplete') ?? '');
}

/** Whether typing into the element writes text into it (text-like inputs, text areas, lists, editable content). */
export function isEditableField(element: Element): boolean {
  switch (element.tagName) {
    case 'INPUT':
      return !NON_TEXT_INPUTS.has((element.getAttribute('type') ?? 'text').toLowerCase());
    case 'TEXTAREA':
    case 'SELECT':
      return true;
    default:
      return typeof element.closest === 'function' && element.closest(EDITABLE_HOST) !== null;
  }
}

/**
 * Whether a key press aimed at `target` (the focused element, or the window or document when nothing has
 * the focus) may be part of a scanner read.
 */
export function wedgeHearsKeysOf(target: EventTarget | null | undefined): boolean {
  if (!isElement(target)) return true;
  if (isSecretField(target)) return false;
  if (!isEditableField(target)) return true;
  return target.hasAttribute(SCAN_FIELD_ATTRIBUTE);
}
