// The open dialogs of the page, newest on top. Only the topmost one takes the keyboard: everything outside it
// is made `inert` (no focus, no click, hidden from assistive technology), Tab and Shift+Tab cycle through its
// own controls, Escape goes to it alone, and Enter in one of its text fields runs its main action when it
// has one. When it closes, the focus goes back into the dialog now on top or, with none left, to the code
// field (the field marked for scanner reads) so the next scan is heard; failing both, where it was before.
import { SCAN_FIELD_ATTRIBUTE } from '../../devices/wedgeTarget';

export interface ModalOptions {
  /** Escape: closes the dialog (the caller asks first when something typed would be lost). Absent: Escape does nothing. */
  onEscape?: () => void;
  /** Enter in one of the dialog's text fields: the dialog's main action. Absent: Enter keeps its own meaning. */
  onEnter?: () => void;
  /** The control that takes the focus when the dialog opens (its text selected); else an autofocused one, else the first. */
  initialFocus?: (root: HTMLElement) => HTMLElement | null;
}

interface OpenModal {
  element: HTMLElement;
  options: () => ModalOptions;
  /** What had the focus when the dialog opened. */
  before: Element | null;
}

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** Input types whose Enter is not "confirm" (it toggles or presses them). */
const NOT_TYPED = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'file', 'image', 'range', 'color']);

const stack: OpenModal[] = [];
/** The elements this module made inert, so that only those are given back. */
const madeInert = new Set<Element>();
let listening: Document | null = null;

/** The controls of `root` the Tab key visits, in document order. */
export function focusableIn(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((element) => element.closest('[inert]') === null);
}

/** The topmost open dialog's element, if any. */
export function topModal(): HTMLElement | null {
  return stack.at(-1)?.element ?? null;
}

/** Makes everything outside the topmost dialog inert (and gives back what an earlier top took). */
function applyInert(): void {
  for (const element of madeInert) element.removeAttribute('inert');
  madeInert.clear();
  const top = topModal();
  if (!top) return;
  for (let node: HTMLElement = top; node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute('inert')) continue;
      if (sibling.tagName === 'SCRIPT' || sibling.tagName === 'STYLE') continue;
      sibling.setAttribute('inert', '');
      madeInert.add(sibling);
    }
  }
}

function typedField(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element || typeof element.tagName !== 'string') return false;
  if (element.tagName === 'TEXTAREA') return false;
  if (element.tagName !== 'INPUT') return false;
  return !NOT_TYPED.has((element.getAttribute('type') ?? 'text').toLowerCase());
}

function onKeyDown(event: KeyboardEvent): void {
  const top = stack.at(-1);
  if (!top) return;
  const { element } = top;
  if (event.key === 'Tab') {
    const controls = focusableIn(element);
    event.preventDefault();
    if (controls.length === 0) {
      element.focus();
      return;
    }
    const at = controls.indexOf(element.ownerDocument.activeElement as HTMLElement);
    const step = event.shiftKey ? -1 : 1;
    const next = at < 0 ? (event.shiftKey ? controls.length - 1 : 0) : (at + step + controls.length) % controls.length;
    controls[next].focus();
    return;
  }
  if (event.key === 'Escape') {
    // The topmost dialog alone answers Escape: nothing under it (the device centre, the root) sees the key.
    event.preventDefault();
    event.stopPropagation();
    top.options().onEscape?.();
    return;
  }
  if (event.key === 'Enter' && !event.defaultPrevented) {
    const { onEnter } = top.options();
    if (!onEnter || !element.contains(event.target as Node) || !typedField(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    onEnter();
  }
}

function listen(doc: Document): void {
  if (listening === doc) return;
  listening?.defaultView?.removeEventListener('keydown', onKeyDown, true);
  doc.defaultView?.addEventListener('keydown', onKeyDown, true);
  listening = doc;
}

function unlisten(): void {
  listening?.defaultView?.removeEventListener('keydown', onKeyDown, true);
  listening = null;
}

/** Puts the focus in the dialog unless it already holds it (an autofocused field). */
function focusInside(element: HTMLElement): void {
  if (element.contains(element.ownerDocument.activeElement)) return;
  const [first] = focusableIn(element);
  (first ?? element).focus();
}

/** Where the focus goes once a dialog closed: into the new top, else the code field, else where it was. */
function focusAfterClose(closed: OpenModal): void {
  const doc = closed.element.ownerDocument;
  const top = topModal();
  if (top) {
    if (closed.before instanceof HTMLElement && top.contains(closed.before) && closed.before.isConnected) closed.before.focus();
    else focusInside(top);
    return;
  }
  const field = doc.querySelector<HTMLElement>(`[${SCAN_FIELD_ATTRIBUTE}=""]`);
  if (field && field.closest('[inert]') === null && !(field as HTMLInputElement).disabled) {
    field.focus();
    return;
  }
  if (closed.before instanceof HTMLElement && closed.before.isConnected) closed.before.focus();
}

/**
 * Opens `element` as the topmost dialog; answers the function that closes it. `options` is read at each key
 * press, so it may follow the dialog's state.
 */
export function openModal(element: HTMLElement, options: () => ModalOptions): () => void {
  const entry: OpenModal = { element, options, before: element.ownerDocument.activeElement };
  stack.push(entry);
  listen(element.ownerDocument);
  applyInert();
  const first = options().initialFocus?.(element);
  if (first) {
    first.focus();
    if (first instanceof HTMLInputElement) first.select();
  } else {
    focusInside(element);
  }
  return () => {
    const at = stack.indexOf(entry);
    if (at < 0) return;
    stack.splice(at, 1);
    applyInert();
    if (stack.length === 0) unlisten();
    focusAfterClose(entry);
  };
}
