import { describe, expect, it, vi } from 'vitest';
import { keyCap, keyIs, runCommand, type Command } from './command';
import { createKeyDispatcher } from './keyDispatcher';

interface Box {
  open: boolean;
  log: string[];
}

const say = (name: string, key: string, enabled?: (box: Box) => boolean): Command<Box> => ({
  name,
  label: name,
  keyTest: keyIs(key),
  enabled,
  perform: (box) => {
    box.log.push(name);
  },
});

function press(key: string): KeyboardEvent {
  return new KeyboardEvent('keydown', { key, cancelable: true });
}

describe('key dispatcher', () => {
  const commands = [
    say('a', 'F3'),
    say('b', 'F4'),
    say('closeWhenOpen', 'Escape', (box) => box.open),
    say('cancelWhenClosed', 'Escape', (box) => !box.open),
    say('clash1', 'F8'),
    say('clash2', 'F8'),
  ];

  it.each<[string, boolean, string[], boolean]>([
    ['F3', false, ['a'], true],
    ['F4', true, ['b'], true],
    ['Escape', true, ['closeWhenOpen'], true],
    ['Escape', false, ['cancelWhenClosed'], true],
    ['F12', false, [], false],
  ])('%s (open: %s) runs %j and prevents the default: %s', (key, open, ran, prevented) => {
    const box: Box = { open, log: [] };
    const event = press(key);
    createKeyDispatcher(commands, () => box)(event);
    expect(box.log).toEqual(ran);
    expect(event.defaultPrevented).toBe(prevented);
  });

  it('runs nothing and reports when two enabled commands claim the key', () => {
    const box: Box = { open: false, log: [] };
    const onConflict = vi.fn();
    const event = press('F8');
    const outcome = createKeyDispatcher(commands, () => box, { onConflict })(event);
    expect(outcome.kind).toBe('CONFLICT');
    expect(box.log).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
    expect(onConflict).toHaveBeenCalledWith('F8', ['clash1', 'clash2']);
  });

  it('hands a failed operation to onError instead of leaving it unhandled', async () => {
    const failing: Command<Box> = { name: 'falha', label: 'Falha', keyTest: keyIs('F5'), perform: async () => {
      throw new Error('sem conexão');
    } };
    const onError = vi.fn();
    createKeyDispatcher([failing], () => ({ open: false, log: [] }), { onError })(press('F5'));
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith(new Error('sem conexão'), 'falha'));
  });

  it('a button runs the same command only when it is enabled', () => {
    const box: Box = { open: false, log: [] };
    expect(runCommand(commands[2], box)).toBe(false);
    expect(runCommand(commands[3], box)).toBe(true);
    expect(box.log).toEqual(['cancelWhenClosed']);
  });

  it.each([
    [{ label: 'Tela cheia', keyLabel: 'F11' }, 'F11 · Tela cheia'],
    [{ label: 'Calculadora' }, 'Calculadora'],
  ])('key cap of %o', (command, cap) => {
    expect(keyCap(command)).toBe(cap);
  });
});
