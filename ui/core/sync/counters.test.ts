import { describe, expect, it } from 'vitest';
import { hasUnsyncedEvents } from './counters';

describe('queue counters', () => {
  it.each([
    [{ pending: 0, failed: 0, deadLetter: 0 }, false],
    [{ pending: 1, failed: 0, deadLetter: 0 }, true],
    [{ pending: 0, failed: 0, deadLetter: 2 }, true],
  ])('hasUnsyncedEvents(%o) is %s', (counters, expected) => {
    expect(hasUnsyncedEvents(counters)).toBe(expected);
  });
});
