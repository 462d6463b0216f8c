import { describe, expect, it } from 'vitest';
import { PendingKeys, UNSETTLED_REQUEST_MESSAGE } from './pendingKeys';

function keys() {
  let drawn = 0;
  return new PendingKeys(() => `k${++drawn}`);
}

describe('pending idempotency keys', () => {
  type Step =
    | ['key', string, unknown, string]
    | ['refused', string, unknown]
    | ['settle', string]
    | ['unknown', string]
    | ['unsettled', string, unknown];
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
    ['an unknown outcome admits only the same request, with its key, until an answer', [
      ['key', 'finalize', { cash: 10 }, 'k1'], ['unknown', 'finalize'], ['unsettled', 'finalize', { cash: 10 }],
      ['refused', 'finalize', { card: 10 }], ['key', 'finalize', { cash: 10 }, 'k1'], ['unsettled', 'finalize', { cash: 10 }],
      ['settle', 'finalize'], ['unsettled', 'finalize', undefined], ['key', 'finalize', { card: 10 }, 'k2'],
    ]],
    ['a lock holds only its own slot', [
      ['key', 'return:a', { qty: 1 }, 'k1'], ['unknown', 'return:a'], ['key', 'return:b', { qty: 2 }, 'k2'],
      ['unsettled', 'return:b', undefined], ['refused', 'return:a', { qty: 2 }],
    ]],
    ['marking a slot with nothing sent locks nothing', [
      ['unknown', 'close'], ['unsettled', 'close', undefined], ['key', 'close', { countedAmount: 1 }, 'k1'],
    ]],
  ])('%s', (_, steps) => {
    const pending = keys();
    for (const step of steps) {
      if (step[0] === 'settle') pending.settle(step[1]);
      else if (step[0] === 'unknown') pending.markUnknown(step[1]);
      else if (step[0] === 'unsettled') expect(pending.unsettled(step[1])).toEqual(step[2]);
      else if (step[0] === 'refused') expect(() => pending.keyFor(step[1], step[2])).toThrow(UNSETTLED_REQUEST_MESSAGE);
      else expect(pending.keyFor(step[1], step[2])).toBe(step[3]);
    }
  });
});
