import { describe, expect, it } from 'vitest';
import { PendingKeys, type MoneyOperation } from './pendingKeys';

function keys() {
  let drawn = 0;
  return new PendingKeys(() => `k${++drawn}`);
}

describe('pending idempotency keys', () => {
  type Step = ['key', MoneyOperation, unknown, string] | ['settle', MoneyOperation];
  it.each<[string, Step[]]>([
    ['a repeated request keeps its key until it is answered', [
      ['key', 'open', { amount: 10 }, 'k1'], ['key', 'open', { amount: 10 }, 'k1'], ['settle', 'open'], ['key', 'open', { amount: 10 }, 'k2'],
    ]],
    ['a changed request is a new operation', [
      ['key', 'supply', { amount: 10 }, 'k1'], ['key', 'supply', { amount: 11 }, 'k2'], ['key', 'supply', { amount: 10 }, 'k3'],
    ]],
    ['a cancelled text and an empty one are different requests', [
      ['key', 'close', { countedAmount: 5 }, 'k1'], ['key', 'close', { countedAmount: 5, note: '' }, 'k2'],
    ]],
    ['operations keep their keys apart', [
      ['key', 'supply', { amount: 10 }, 'k1'], ['key', 'withdrawal', { amount: 10 }, 'k2'], ['settle', 'withdrawal'],
      ['key', 'supply', { amount: 10 }, 'k1'],
    ]],
  ])('%s', (_, steps) => {
    const pending = keys();
    for (const step of steps) {
      if (step[0] === 'settle') pending.settle(step[1]);
      else expect(pending.keyFor(step[1], step[2])).toBe(step[3]);
    }
  });
});
