// A button that runs one command: disabled while the command may not run, labelled by the command unless
// the caller gives its own content. The caller re-renders on the workspace's state.
import type { ReactNode } from 'react';
import { isEnabled, runCommand } from '../../core/commands/command';
import type { WorkspaceCommand } from '../frame/frameCommands';
import type { WorkspaceStore } from '../frame/WorkspaceStore';

export function CommandButton({ store, command, className, ariaLabel, children }: {
  store: WorkspaceStore;
  command: WorkspaceCommand;
  className?: string;
  ariaLabel?: string;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={className}
      aria-label={ariaLabel}
      disabled={!isEnabled(command, store)}
      onClick={() => runCommand(command, store)}
    >
      {children ?? command.label}
    </button>
  );
}
