import { describe, expect, it } from 'vitest';
import { normalizeApiAddress } from './accessRules';

describe('API address typed on the access screen', () => {
  it.each([
    ['http://erp.local/api/', 'http://erp.local/api'],
    ['  http://erp.local/api  ', 'http://erp.local/api'],
    [' http://erp.local/api// ', 'http://erp.local/api/'],
    ['   ', ''],
    ['/', ''],
  ])('%j is stored as %j', (typed, stored) => {
    expect(normalizeApiAddress(typed)).toBe(stored);
  });
});
