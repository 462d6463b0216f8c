// Which error a workspace dialog shows inside itself: only one raised while it is open. An error left on the
// banner by an earlier step (another dialog, a refused scan) stays on the banner and never appears inside a
// dialog opened afterwards as if the dialog had failed.
import { useRef } from 'react';
import { useWorkspaceState } from './WorkspaceFrame';
import type { WorkspaceState, WorkspaceStore } from './WorkspaceStore';

/** The error raised since `errorsFrom` (the error serial when the dialog opened), or ''. */
export function errorSince(state: Pick<WorkspaceState, 'error' | 'errorSerial'>, errorsFrom: number): string {
  return state.errorSerial > errorsFrom ? state.error : '';
}

/** The dialog's own error while `open`; the serial is taken when `open` turns true. */
export function useDialogError(store: WorkspaceStore, open: boolean): string {
  const state = useWorkspaceState(store);
  const openedAt = useRef<number | null>(null);
  if (!open) {
    openedAt.current = null;
    return '';
  }
  openedAt.current ??= state.errorSerial;
  return errorSince(state, openedAt.current);
}
