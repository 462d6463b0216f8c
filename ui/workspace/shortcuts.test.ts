// Every key the terminal answers maps to exactly one command across the root's and the workspace's lists
// (both listen on the window), and keys nobody claims reach no command.
import { describe, expect, it } from 'vitest';
import type { KeyPress } from '../core/commands/command';
import { commandsForKey } from '../core/commands/keyDispatcher';
import { ROOT_COMMANDS } from '../core/root/rootCommands';
import { WorkspaceStore } from './frame/WorkspaceStore';
import { OPEN_CASH, saleFixture, workspaceInputs } from './testing/fixtures';
import { WORKSPACE_COMMANDS } from './Workspace';

const press = (key: string): KeyPress => ({ key, altKey: false, ctrlKey: false, metaKey: false, shiftKey: false });

/** The commands claiming a key, whatever their enabled state (a claim is static). */
function claims(key: string): string[] {
  const all = [...ROOT_COMMANDS, ...WORKSPACE_COMMANDS] as { name: string; keyTest?: (p: KeyPress, c: never) => boolean }[];
  return all.filter((command) => command.keyTest?.(press(key), undefined as never)).map((command) => command.name);
}

describe('shortcuts of the terminal', () => {
  it.each<[string, string[]]>([
    ['F1', ['focusSearch']],
    ['F2', ['toggleDeviceCenter']],
    ['F3', ['showSale']],
    ['F4', ['showCash']],
    ['F6', ['showHistory']],
    // F7 and F8 mean one thing on the sale screen and another inside the payment dialog (see below).
    ['F7', ['documentOnReceipt', 'pickPaymentMethod']],
    ['F8', ['openPriceCheck', 'addPaymentRow']],
    ['F9', ['checkHealth']],
    ['F10', ['openPayment']],
    ['F11', ['toggleFullscreen']],
    ['Escape', ['closeDeviceCenter']],
    ['F5', ['openDrawer']],
    ['F12', ['reprintLastReceipt']],
    ['Enter', []],
    ['a', []],
  ])('%s → %j', (key, names) => {
    expect(claims(key)).toEqual(names);
  });

  it('command names are unique across the terminal', () => {
    const names = [...ROOT_COMMANDS, ...WORKSPACE_COMMANDS].map((command) => command.name);
    expect(names.filter((name, index) => names.indexOf(name) !== index)).toEqual([]);
  });

  // A key claimed twice must never have both claims enabled at once: the dispatcher would then run neither.
  it.each<[string, boolean, string[]]>([
    ['F7', false, ['documentOnReceipt']],
    ['F7', true, ['pickPaymentMethod']],
    ['F8', false, ['openPriceCheck']],
    ['F8', true, ['addPaymentRow']],
  ])('%s with the payment dialog open: %s → %j', (key, paymentOpen, names) => {
    const store = new WorkspaceStore(workspaceInputs());
    store.set({
      view: 'SALE',
      currentCash: OPEN_CASH,
      sale: saleFixture({ total: '10', items: [] }),
      paymentOpen,
    });
    const enabled = commandsForKey(WORKSPACE_COMMANDS as never[], press(key), store as never).map((c: { name: string }) => c.name);
    expect(enabled).toEqual(names);
  });
});
