import { describe, expect, it, vi } from 'vitest';
import { commandsForKey } from '../commands/keyDispatcher';
import { ROOT_COMMANDS, type RootCommandTarget } from './rootCommands';

function target(settingsOpen: boolean): RootCommandTarget {
  return {
    settingsOpen,
    focusSearch: vi.fn(),
    toggleSettings: vi.fn(),
    closeSettings: vi.fn(),
    checkHealthNow: vi.fn(async () => {}),
    toggleFullscreen: vi.fn(async () => {}),
  };
}

const press = (key: string) => ({ key, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false });

describe('root shortcuts', () => {
  // Every key the root answers, with the panel closed and open: exactly one command, or none.
  it.each<[string, boolean, string | null, keyof RootCommandTarget | null]>([
    ['F1', false, 'focusSearch', 'focusSearch'],
    ['F2', false, 'toggleDeviceCenter', 'toggleSettings'],
    ['F2', true, 'toggleDeviceCenter', 'toggleSettings'],
    ['F9', false, 'checkHealth', 'checkHealthNow'],
    ['F11', true, 'toggleFullscreen', 'toggleFullscreen'],
    ['Escape', true, 'closeDeviceCenter', 'closeSettings'],
    ['Escape', false, null, null],
    ['F3', false, null, null],
    ['Enter', true, null, null],
  ])('%s (panel open: %s) → %s', (key, open, name, action) => {
    const root = target(open);
    const found = commandsForKey(ROOT_COMMANDS, press(key), root);
    expect(found.map((command) => command.name)).toEqual(name ? [name] : []);
    if (found.length === 1) {
      void found[0].perform(root);
      expect(root[action as keyof RootCommandTarget]).toHaveBeenCalledTimes(1);
    }
  });

  it('names are unique', () => {
    const names = ROOT_COMMANDS.map((command) => command.name);
    expect(new Set(names).size).toBe(names.length);
  });
});
