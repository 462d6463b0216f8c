// An operation the operator can trigger: one object that the keyboard shortcut, the button and the tests
// all call. `C` is what the operation works on (the root controller, the workspace's state …).

/** The part of a keyboard event a key test reads. */
export type KeyPress = Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey'>;

export interface Command<C> {
  /** Stable identifier (logs, tests). */
  readonly name: string;
  /** What the operator reads on the button ("Tela cheia"). */
  readonly label: string;
  /** The key shown beside the label ("F11"); absent for operations without a shortcut. */
  readonly keyLabel?: string;
  /** Whether a key press triggers this command; absent for operations without a shortcut. */
  readonly keyTest?: (press: KeyPress, context: C) => boolean;
  /** Whether the command may run now; absent means always. */
  readonly enabled?: (context: C) => boolean;
  readonly perform: (context: C) => void | Promise<unknown>;
}

/** A key test for one key, whatever modifiers are held (function keys are not typed text). */
export function keyIs(key: string): (press: KeyPress) => boolean {
  return (press) => press.key === key;
}

/** The key cap a button shows: "F11 · Tela cheia", or the label alone without a shortcut. */
export function keyCap(command: Pick<Command<unknown>, 'label' | 'keyLabel'>): string {
  return command.keyLabel ? `${command.keyLabel} · ${command.label}` : command.label;
}

export function isEnabled<C>(command: Command<C>, context: C): boolean {
  return command.enabled ? command.enabled(context) : true;
}

/** Runs the command when it is enabled; answers whether it ran. Buttons and tests call this. */
export function runCommand<C>(command: Command<C>, context: C): boolean {
  if (!isEnabled(command, context)) return false;
  void command.perform(context);
  return true;
}
