// The sale workspace as the root mounts it: the frame, and inside it the feature views (one folder each under
// ui/workspace/). Only this file composes features; a feature never imports another one.
import type { WorkspaceInputs } from '../core/shell/workspaceSlot';
import { WorkspaceFrame } from './frame/WorkspaceFrame';

export function Workspace(inputs: WorkspaceInputs) {
  return <WorkspaceFrame {...inputs} />;
}
