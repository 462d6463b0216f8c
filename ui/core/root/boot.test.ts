import { describe, expect, it } from 'vitest';
import { bootRoute, type StartFacts } from './boot';

const EMPTY = { pending: 0, failed: 0, deadLetter: 0 };
const ONE_PENDING = { pending: 1, failed: 0, deadLetter: 0 };

// One row per line of the boot table in boot.ts (start-up part).
describe('boot routing', () => {
  it.each<[string, StartFacts, ReturnType<typeof bootRoute>]>([
    ['no saved session',
      { session: 'NONE', refresh: 'OK', terminal: 'ASSIGNED_HERE', counters: EMPTY }, { screen: 'LOGIN' }],
    ['refresh ok, terminal assigned here',
      { session: 'VALID', refresh: 'OK', terminal: 'ASSIGNED_HERE', counters: EMPTY },
      { screen: 'WORKSPACE', connectivity: 'ONLINE' }],
    ['refresh ok with an expired saved session (the ERP renewed it)',
      { session: 'EXPIRED', refresh: 'OK', terminal: 'ASSIGNED_HERE', counters: EMPTY },
      { screen: 'WORKSPACE', connectivity: 'ONLINE' }],
    ['refresh ok, no terminal configured',
      { session: 'VALID', refresh: 'OK', terminal: 'NONE', counters: ONE_PENDING }, { screen: 'SETUP' }],
    ['refresh failed, session valid, terminal configured',
      { session: 'VALID', refresh: 'FAILED', terminal: 'ASSIGNED_HERE', counters: ONE_PENDING },
      { screen: 'WORKSPACE', connectivity: 'OFFLINE' }],
    ['refresh failed, session expired',
      { session: 'EXPIRED', refresh: 'FAILED', terminal: 'ASSIGNED_HERE', counters: EMPTY }, { screen: 'LOGIN' }],
    ['refresh failed, session valid, no terminal',
      { session: 'VALID', refresh: 'FAILED', terminal: 'NONE', counters: EMPTY }, { screen: 'LOGIN' }],
    ['terminal removed, outbox empty',
      { session: 'EXPIRED', refresh: 'TERMINAL_NOT_FOUND', terminal: 'ASSIGNED_HERE', counters: EMPTY },
      { screen: 'SETUP' }],
    ['terminal removed, unsynced events',
      { session: 'VALID', refresh: 'TERMINAL_NOT_FOUND', terminal: 'ASSIGNED_HERE', counters: ONE_PENDING },
      { screen: 'RECOVERY' }],
    ['terminal not assigned here, outbox empty',
      { session: 'VALID', refresh: 'OK', terminal: 'NOT_ASSIGNED', counters: EMPTY }, { screen: 'SETUP' }],
    ['terminal not assigned here, a dead letter left',
      { session: 'VALID', refresh: 'OK', terminal: 'NOT_ASSIGNED', counters: { pending: 0, failed: 0, deadLetter: 1 } },
      { screen: 'RECOVERY' }],
    ['"terminal not found" without a configured terminal is an ordinary failure',
      { session: 'VALID', refresh: 'TERMINAL_NOT_FOUND', terminal: 'NONE', counters: EMPTY }, { screen: 'LOGIN' }],
  ])('%s', (_row, facts, route) => {
    expect(bootRoute(facts)).toEqual(route);
  });
});
