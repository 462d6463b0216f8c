// A React dialog's hold on the keyboard (see modalStack.ts): attach the returned ref to the dialog's element.
import { useEffect, useRef, type RefObject } from 'react';
import { openModal, type ModalOptions } from './modalStack';

/** What Escape asks before it throws away what the operator typed in a dialog. */
export const DISCARD_TYPED_QUESTION = 'Descartar o que foi digitado neste diálogo?';

/**
 * Escape's answer for a dialog that may hold typed data: closes at once when nothing was typed, else asks
 * (`confirm` is the window's blocking confirmation unless given).
 */
export function escapeAsking(
  close: () => void,
  typed: () => boolean,
  confirm: (question: string) => boolean = (question) => window.confirm(question),
): () => void {
  return () => {
    if (!typed() || confirm(DISCARD_TYPED_QUESTION)) close();
  };
}

/** Holds the keyboard in the element while it is mounted (and `active`). */
export function useModal<T extends HTMLElement>(options: ModalOptions, active = true): RefObject<T | null> {
  const ref = useRef<T>(null);
  const current = useRef(options);
  current.current = options;
  useEffect(() => {
    const element = ref.current;
    if (!active || !element) return undefined;
    return openModal(element, () => current.current);
  }, [active]);
  return ref;
}
