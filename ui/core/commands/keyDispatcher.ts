// Finds the one command a key press triggers, prevents the key's default and runs it. Commands come in
// explicit lists; when two enabled commands claim the same key nothing runs and the conflict is reported,
// so a shortcut never does two things at once.
import { isEnabled, type Command, type KeyPress } from './command';

export type KeyOutcome<C> =
  | { kind: 'NONE' }
  | { kind: 'RAN'; command: Command<C> }
  | { kind: 'CONFLICT'; commands: Command<C>[] };

/** The enabled commands of the list whose key test accepts the press. */
export function commandsForKey<C>(commands: readonly Command<C>[], press: KeyPress, context: C): Command<C>[] {
  return commands.filter((command) => command.keyTest?.(press, context) && isEnabled(command, context));
}

export interface KeyDispatcherOptions {
  /** Told about a key that more than one enabled command claims (the key then does nothing). */
  onConflict?: (key: string, names: string[]) => void;
  /** Told about a command that failed; operations report their own failures to the operator first. */
  onError?: (error: unknown, name: string) => void;
}

export function createKeyDispatcher<C>(
  commands: readonly Command<C>[],
  context: () => C,
  options: KeyDispatcherOptions = {},
): (event: KeyboardEvent) => KeyOutcome<C> {
  const onConflict = options.onConflict ?? ((key, names) => {
    console.warn(`Atalho ${key} ignorado: reivindicado por ${names.join(', ')}`);
  });
  const onError = options.onError ?? ((error, name) => console.error(`Comando ${name} falhou`, error));
  return (event) => {
    const current = context();
    const matches = commandsForKey(commands, event, current);
    if (matches.length === 0) return { kind: 'NONE' };
    if (matches.length > 1) {
      onConflict(event.key, matches.map((command) => command.name));
      return { kind: 'CONFLICT', commands: matches };
    }
    const [command] = matches;
    event.preventDefault();
    try {
      const result = command.perform(current);
      if (result instanceof Promise) result.catch((error: unknown) => onError(error, command.name));
    } catch (error) {
      onError(error, command.name);
    }
    return { kind: 'RAN', command };
  };
}
