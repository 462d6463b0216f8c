import { afterEach, describe, expect, it, vi } from 'vitest';
import { openModal, type ModalOptions } from './modalStack';
import { DISCARD_TYPED_QUESTION, escapeAsking } from './useModal';

/** A page with a code field and a button behind, and two dialogs side by side. */
function page() {
  document.body.innerHTML = `
    <main><input id="code" data-scan-field /><button id="behind">Nova venda</button></main>
    <section id="a"><input id="a-text" /><button id="a-ok">Ok</button><button id="a-off" disabled>Off</button></section>
    <section id="b"><button id="b-one">Um</button><button id="b-two">Dois</button></section>`;
  const byId = (id: string) => document.getElementById(id)!;
  return { byId };
}

const key = (target: Element, key: string, shiftKey = false) => {
  const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
};
const focused = () => document.activeElement?.id;
const inert = (element: Element) => element.closest('[inert]') !== null;

const closers: (() => void)[] = [];
function open(element: HTMLElement, options: ModalOptions = {}) {
  const close = openModal(element, () => options);
  closers.push(close);
  return close;
}

afterEach(() => {
  for (const close of closers.splice(0)) close();
  document.body.innerHTML = '';
});

describe('the topmost dialog holds the keyboard', () => {
  it('makes the page behind inert, cycles Tab inside it, and gives the focus to the code field once closed', () => {
    const { byId } = page();
    byId('behind').focus();
    const close = open(byId('a'));
    expect([inert(byId('behind')), inert(byId('code')), inert(byId('a-ok'))]).toEqual([true, true, false]);
    expect(focused()).toBe('a-text');

    // Tab visits the dialog's enabled controls only and wraps both ways.
    const visits = ['Tab', 'Tab', 'Tab'].map(() => {
      key(document.activeElement!, 'Tab');
      return focused();
    });
    expect(visits).toEqual(['a-ok', 'a-text', 'a-ok']);
    key(byId('a-ok'), 'Tab', true);
    key(byId('a-text'), 'Tab', true);
    expect(focused()).toBe('a-ok');

    close();
    expect([inert(byId('behind')), inert(byId('code')), inert(byId('b'))]).toEqual([false, false, false]);
    expect(focused()).toBe('code');
  });

  it('a dialog over a dialog: only the newest is live; closing it gives the first one back as it was', () => {
    const { byId } = page();
    open(byId('a'));
    byId('a-ok').focus();
    const closeB = open(byId('b'));
    expect([inert(byId('a-ok')), inert(byId('behind')), inert(byId('b-one'))]).toEqual([true, true, false]);
    expect(focused()).toBe('b-one');

    closeB();
    expect([inert(byId('a-ok')), inert(byId('behind')), inert(byId('b-one'))]).toEqual([false, true, true]);
    expect(focused()).toBe('a-ok');
  });

  it('Escape goes to the topmost dialog alone and never reaches the page; Enter confirms only from a text field', () => {
    const { byId } = page();
    const heard = vi.fn();
    window.addEventListener('keydown', heard);
    try {
      const a = { onEscape: vi.fn(), onEnter: vi.fn() };
      const b = { onEscape: vi.fn() };
      open(byId('a'), a);
      const closeB = open(byId('b'), b);
      key(byId('b-one'), 'Escape');
      expect([b.onEscape.mock.calls.length, a.onEscape.mock.calls.length, heard.mock.calls.length]).toEqual([1, 0, 0]);
      closeB();

      expect(key(byId('a-text'), 'Enter').defaultPrevented).toBe(true);
      expect(key(byId('a-ok'), 'Enter').defaultPrevented).toBe(false);
      expect(a.onEnter).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', heard);
    }
  });
});

describe('Escape in a dialog with typed data', () => {
  it.each<[string, boolean, boolean | undefined, boolean]>([
    ['nothing typed: closes without asking', false, undefined, true],
    ['typed, the operator agrees: closes', true, true, true],
    ['typed, the operator refuses: stays', true, false, false],
  ])('%s', (_case, typed, answer, closes) => {
    const close = vi.fn();
    const confirm = vi.fn(() => answer ?? false);
    escapeAsking(close, () => typed, confirm)();
    expect(confirm.mock.calls).toEqual(answer === undefined ? [] : [[DISCARD_TYPED_QUESTION]]);
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});
