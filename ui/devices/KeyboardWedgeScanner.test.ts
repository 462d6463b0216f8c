import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { KeyboardWedgeScanner } from './KeyboardWedgeScanner';
import { codeForm } from './codeForm';
import { SCAN_FIELD_ATTRIBUTE, SCAN_FIELD_UNDO, wedgeHearsKeysOf } from './wedgeTarget';

// Each step: a key (with optional Control) and the milliseconds elapsed since the previous key.
type Step = [key: string, gapMs: number, ctrl?: boolean];

let input: HTMLInputElement;
let seenByPage: string[];
let scanners: KeyboardWedgeScanner[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_000_000);
  // The field the reads are typed into: the sale workspace's search box.
  input = document.createElement('input');
  input.setAttribute(SCAN_FIELD_ATTRIBUTE, '');
  document.body.appendChild(input);
  seenByPage = [];
  input.addEventListener('keydown', (event) => seenByPage.push(event.key));
  scanners = [];
});
afterEach(async () => {
  for (const scanner of scanners) await scanner.disconnect();
  input.remove();
  vi.useRealTimers();
});

function scanner(): KeyboardWedgeScanner {
  const created = new KeyboardWedgeScanner();
  scanners.push(created);
  return created;
}

/** Types the steps into the focused element (the search box unless said); answers the events so that cancellation can be checked. */
function type(steps: Step[], target: EventTarget = input): KeyboardEvent[] {
  return steps.map(([key, gapMs, ctrl]) => {
    vi.setSystemTime(Date.now() + gapMs);
    const event = new KeyboardEvent('keydown', { key, ctrlKey: ctrl ?? false, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
  });
}

/** The first element of the markup, attached to the page (removed again after the test). */
function element(markup: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = markup;
  document.body.appendChild(holder);
  onTestFinished(() => holder.remove());
  return holder.firstElementChild as HTMLElement;
}

const fast = (keys: string[], terminator = 'Enter', gap = 30): Step[] =>
  [...keys.map((key): Step => [key, gap]), [terminator, gap]];

describe('KeyboardWedgeScanner', () => {
  it.each<[string, string | null, string]>([
    ['an amount field that takes reads back out', SCAN_FIELD_UNDO, '50'],
    ['the code field, which the workspace empties itself', '', '507891234010148'],
  ])('a read typed into %s: heard, its Enter eaten', (_case, mark, left) => {
    const field = element(`<input type="text" value="50">`) as HTMLInputElement;
    if (mark !== null) field.setAttribute(SCAN_FIELD_ATTRIBUTE, mark);
    const changes: string[] = [];
    field.addEventListener('input', () => changes.push(field.value));
    const reads: string[] = [];
    scanner().onBarcode((code) => reads.push(code));
    // What the browser does with each key: the character lands in the field before the next key.
    field.addEventListener('keydown', (event) => {
      if (event.key.length === 1) field.value += event.key;
    });
    const events = type(fast([...'7891234010148']), field);
    expect(reads).toEqual(['7891234010148']);
    expect(events.at(-1)!.defaultPrevented).toBe(true);
    expect(field.value).toBe(left);
    expect(changes).toEqual(mark === SCAN_FIELD_UNDO ? ['50'] : []);
  });

  it.each<[string, Step[], string[]]>([
    ['four fast keys then Enter', fast(['1', '2', '3', '4']), ['1234']],
    ['four fast keys then Tab', fast(['7', '8', '9', '0'], 'Tab'), ['7890']],
    ['keys exactly 120 ms apart still form a burst', fast(['1', '2', '3', '4'], 'Enter', 120), ['1234']],
    ['a pause of 121 ms before the last key', [['1', 30], ['2', 30], ['3', 30], ['4', 121], ['Enter', 30]], []],
    ['a pause of 121 ms before Enter', [['1', 30], ['2', 30], ['3', 30], ['4', 30], ['Enter', 121]], []],
    ['three fast characters', fast(['1', '2', '3']), []],
    ['four spaces then Tab (empty code form)', fast([' ', ' ', ' ', ' '], 'Tab'), []],
    ['a key with Control held is not buffered', [['1', 10], ['2', 10], ['c', 10, true], ['3', 10], ['Enter', 10]], []],
    ['Control itself and other named keys are not buffered',
      [['Shift', 10], ['A', 10], ['B', 10], ['Control', 10], ['C', 10], ['D', 10], ['Enter', 10]], ['ABCD']],
    ['inner blanks are removed from the code', fast(['7', ' ', '8', '9', '1']), ['7891']],
    ['slow human typing followed by a scan', [['a', 500], ['b', 400], ['5', 300], ['6', 20], ['7', 20], ['8', 20], ['Enter', 20]], ['5678']],
  ])('%s', (_name, steps, delivered) => {
    const codes: string[] = [];
    scanner().onBarcode((code) => codes.push(code));
    const events = type(steps);
    expect(codes).toEqual(delivered);

    const terminator = events[events.length - 1];
    const eaten = delivered.length > 0;
    expect(terminator.defaultPrevented).toBe(eaten);
    // Characters always reach the page; the terminating key only when no code was delivered.
    const expectedSeen = steps.map(([key]) => key).slice(0, eaten ? -1 : undefined);
    expect(seenByPage).toEqual(expectedSeen);
  });

  it('hears keys before the page, in the capture phase', () => {
    const order: string[] = [];
    window.addEventListener('keydown', () => order.push('window-capture-before'), { capture: true, once: true });
    scanner().onBarcode(() => order.push('scanner'));
    input.addEventListener('keydown', () => order.push('element'), { once: true });
    type(fast(['1', '2', '3', '4']).slice(0, 1));
    expect(order).toEqual(['window-capture-before', 'element']);
    order.length = 0;
    type(fast(['2', '3', '4']));
    expect(order).toEqual(['scanner']);
  });

  it('keeps listening after a listener is removed, and delivers once per listener', () => {
    const wedge = scanner();
    const first: string[] = [];
    const second: string[] = [];
    const removeFirst = wedge.onBarcode((code) => first.push(code));
    wedge.onBarcode((code) => second.push(code));
    type(fast(['1', '1', '1', '1']));
    removeFirst();
    type(fast(['2', '2', '2', '2']));
    expect(first).toEqual(['1111']);
    expect(second).toEqual(['1111', '2222']);
  });

  it('reports DISCONNECTED after disconnect and READY again after a new onBarcode, keeping its listeners', async () => {
    const wedge = scanner();
    const codes: string[] = [];
    expect((await wedge.health()).status).toBe('DISCONNECTED');
    wedge.onBarcode((code) => codes.push(code));
    expect(await wedge.health()).toEqual({
      kind: 'BARCODE_SCANNER', name: 'Leitor USB/HID genérico', status: 'READY',
      message: 'Modo keyboard wedge, sem dependência de fabricante.',
    });

    type([['1', 10], ['2', 10], ['3', 10]]);
    await wedge.disconnect();
    expect((await wedge.health()).status).toBe('DISCONNECTED');
    const passed = type(fast(['4', '5', '6', '7']));
    expect(codes).toEqual([]);
    expect(passed[passed.length - 1].defaultPrevented).toBe(false);

    wedge.onBarcode(() => {});
    expect((await wedge.health()).status).toBe('READY');
    // The buffer was emptied by disconnect: "123" typed before it does not join the next burst.
    type([['1', 10], ['2', 10], ['3', 10]]);
    await wedge.disconnect();
    wedge.onBarcode(() => {});
    type([['4', 10], ['Enter', 10]]);
    expect(codes).toEqual([]);
    type([['9', 200], ['9', 10], ['9', 10], ['9', 10], ['Enter', 10]]);
    expect(codes).toEqual(['9999']);
  });

  it('a failing listener does not keep the code from the others', () => {
    const wedge = scanner();
    const codes: string[] = [];
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    wedge.onBarcode(() => { throw new Error('falhou'); });
    wedge.onBarcode((code) => codes.push(code));
    type(fast(['1', '2', '3', '4']));
    expect(codes).toEqual(['1234']);
    expect(spy).toHaveBeenCalledTimes(1);
    spy.mockRestore();
  });
});

describe('which key presses the wedge hears', () => {
  // The element a key press is aimed at: the focused element, or the window when nothing has the focus.
  it.each<[string, () => EventTarget, boolean]>([
    ['the window (nothing focused)', () => window, true],
    ['the page body', () => document.body, true],
    ['a button of the workspace', () => element('<button type="button">+</button>'), true],
    ['a checkbox', () => element('<input type="checkbox">'), true],
    ['the workspace search box', () => element(`<input id="pos-search" autocomplete="off" ${SCAN_FIELD_ATTRIBUTE}>`), true],
    ['the login password field', () => element('<input name="password" type="password" autocomplete="current-password">'), false],
    ['a password field, even marked for reads', () => element(`<input type="PASSWORD" ${SCAN_FIELD_ATTRIBUTE}>`), false],
    ['a password shown as text (secret autocomplete)', () => element(`<input type="text" autocomplete="new-password" ${SCAN_FIELD_ATTRIBUTE}>`), false],
    ['the login e-mail field', () => element('<input name="email" type="email" autocomplete="username">'), false],
    ['the login API address', () => element('<input name="apiBaseUrl" type="url">'), false],
    ['a text input without a type', () => element('<input>'), false],
    ['the cash amount (number)', () => element('<input type="number">'), false],
    ['a text area', () => element('<textarea></textarea>'), false],
    ['a list box', () => element('<select><option>a</option></select>'), false],
    ['text inside editable content', () => element('<div contenteditable="true"><p>texto</p></div>').firstElementChild!, false],
    ['content made read-only again', () => element('<div contenteditable="false"><p>texto</p></div>').firstElementChild!, true],
  ])('%s → %s', (_label, target, heard) => {
    expect(wedgeHearsKeysOf(target())).toBe(heard);
  });

  // A fast burst with Enter aimed at each target: delivered and eaten only where the wedge may hear.
  it.each<[string, () => HTMLElement, string[]]>([
    ['the search box', () => input, ['s3cr3t!9']],
    ['the page with no field focused', () => document.body, ['s3cr3t!9']],
    ['the login password field', () => element('<input type="password" autocomplete="current-password">'), []],
    ['the login e-mail field', () => element('<input type="email">'), []],
  ])('a password-speed burst aimed at %s', (_label, target, delivered) => {
    const codes: string[] = [];
    scanner().onBarcode((code) => codes.push(code));
    const reachedPage: string[] = [];
    const onKey = (event: KeyboardEvent) => reachedPage.push(event.key);
    document.addEventListener('keydown', onKey);
    const events = type(fast([...'s3cr3t!9'], 'Enter', 15), target());
    document.removeEventListener('keydown', onKey);

    expect(codes).toEqual(delivered);
    const eaten = delivered.length > 0;
    expect(events[events.length - 1].defaultPrevented).toBe(eaten);
    expect(reachedPage.includes('Enter')).toBe(!eaten);
  });

  it('keys typed into another field break a burst: what came before does not join what comes after', () => {
    const codes: string[] = [];
    scanner().onBarcode((code) => codes.push(code));
    const password = element('<input type="password">');
    type([['1', 10], ['2', 10]], document.body);
    type([['x', 10], ['y', 10]], password);
    const events = type([['3', 10], ['4', 10], ['Enter', 10]], document.body);
    expect(codes).toEqual([]);
    expect(events[2].defaultPrevented).toBe(false);
    // A whole burst after a pause is read as usual.
    type([['5', 200], ['6', 10], ['7', 10], ['8', 10], ['Enter', 10]], document.body);
    expect(codes).toEqual(['5678']);
  });

  it('with no listener left it takes no burst and eats no Enter, and hears again once one is added', () => {
    const wedge = scanner();
    const codes: string[] = [];
    const off = wedge.onBarcode((code) => codes.push(code));
    off();
    const events = type(fast(['1', '2', '3', '4']));
    expect(events[events.length - 1].defaultPrevented).toBe(false);
    expect(seenByPage).toEqual(['1', '2', '3', '4', 'Enter']);

    wedge.onBarcode((code) => codes.push(code));
    type(fast(['5', '6', '7', '8']));
    expect(codes).toEqual(['5678']);
  });
});

describe('codeForm', () => {
  it.each([
    ['7891000100103', '7891000100103'],
    [' 789 100\t0100103\r\n', '7891000100103'],
    ['\u0002789\u001d100\u007f', '789100'],
    ['\u200b78\u200c9\u200d1\ufeff', '7891'],
    ['\u00a0ABC\u2003-1\u3000', 'ABC-1'],
    ['   \t ', ''],
  ])('%j → %j', (text, code) => {
    expect(codeForm(text)).toBe(code);
  });
});
