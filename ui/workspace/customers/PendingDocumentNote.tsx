// The document given with F7 before the first item, shown on the sale screen while it waits for the sale to
// start, with "Retirar" to drop it.
import { isEnabled, runCommand } from '../../core/commands/command';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { pendingDocumentText } from '../frame/pendingDocument';
import { dropPendingDocumentCommand } from './documentOnReceipt';

export function PendingDocumentNote({ store }: { store: WorkspaceStore }) {
  const { pendingDocument } = useWorkspaceState(store);
  if (!pendingDocument) return null;
  return (
    <p className="pending-document" role="status">
      <span>{pendingDocumentText(pendingDocument)}</span>
      <button
        type="button"
        className="secondary"
        disabled={!isEnabled(dropPendingDocumentCommand, store)}
        onClick={() => runCommand(dropPendingDocumentCommand, store)}
      >
        {dropPendingDocumentCommand.label}
      </button>
    </p>
  );
}
