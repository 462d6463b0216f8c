// The sale workspace as the root mounts it: one store, the frame, and the feature views (one folder each
// under ui/workspace/). Only this file composes features; a feature never imports another one.
import type { WorkspaceInputs } from '../core/shell/workspaceSlot';
import { FRAME_COMMANDS } from './frame/frameCommands';
import { useWorkspace, WorkspaceFrame, type WorkspaceWiring } from './frame/WorkspaceFrame';

const WIRING: WorkspaceWiring = {
  commands: [...FRAME_COMMANDS],
  onBarcode: () => {},
};

export function Workspace(inputs: WorkspaceInputs) {
  const store = useWorkspace(inputs, WIRING);
  return (
    <WorkspaceFrame
      store={store}
      views={{
        SALE: <section className="sale-layout" />,
        CASH: <section className="cash-screen" />,
        HISTORY: <section className="history-screen" />,
      }}
    />
  );
}
