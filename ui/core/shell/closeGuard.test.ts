import { describe, expect, it } from 'vitest';
import { CLOSE_STATE_GLOBAL, CloseGuards, exposeCloseState, type CloseGuard, type CloseState } from './closeGuard';

const answering = (state: CloseState): CloseGuard => () => state;

describe('what the page answers when the host asks whether the window may close', () => {
  it.each<[string, CloseGuard[], CloseState]>([
    ['no workspace mounted', [], 'IDLE'],
    ['an idle workspace', [answering('IDLE')], 'IDLE'],
    ['an open sale', [answering('IDLE'), answering('OPEN_SALE')], 'OPEN_SALE'],
    ['a charged card outweighs an open sale', [answering('OPEN_SALE'), answering('CHARGED')], 'CHARGED'],
    ['a finalisation outweighs everything', [answering('CHARGED'), answering('FINALIZING'), answering('OPEN_SALE')], 'FINALIZING'],
    ['a guard that throws asks first', [answering('IDLE'), () => { throw new Error('estado ilegível'); }], 'OPEN_SALE'],
    ['an unknown answer asks first', [() => 'CLOSING' as CloseState], 'OPEN_SALE'],
  ])('%s', (_case, guards, expected) => {
    const set = new CloseGuards();
    for (const guard of guards) set.register(guard);
    expect(set.state()).toBe(expected);
  });

  it('forgets a guard once it is removed (the workspace unmounted)', () => {
    const set = new CloseGuards();
    const remove = set.register(answering('FINALIZING'));
    set.register(answering('OPEN_SALE'));
    remove();
    expect(set.state()).toBe('OPEN_SALE');
  });

  it('answers the host through the window global, read at the moment of the question', () => {
    const set = new CloseGuards();
    const page = {} as Record<string, unknown>;
    exposeCloseState(page, set);
    const ask = page[CLOSE_STATE_GLOBAL] as () => CloseState;
    expect(ask()).toBe('IDLE');
    set.register(answering('OPEN_SALE'));
    expect(ask()).toBe('OPEN_SALE');
    expect(Object.keys(page)).toEqual([]); // not enumerable: no page code iterates it by chance
  });
});
