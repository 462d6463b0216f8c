// What the root hands to the sale workspace it mounts in the shell's content area. The workspace lives in
// ui/workspace/ and is passed in by the entry point (ui/assets/main.tsx), so core never imports it.
import type { ComponentType } from 'react';
import type { BootstrapData } from '../bridge/types';

export interface WorkspaceInputs {
  record: BootstrapData;
  /** The root's notice (activation, scanner …); the workspace clears it after a while. */
  notice: string;
  onNotice(notice: string): void;
}

export type WorkspaceView = ComponentType<WorkspaceInputs>;
