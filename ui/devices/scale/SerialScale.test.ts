import { describe, expect, it, vi } from 'vitest';
import type { ScaleWeight } from '../../bridge/types';
import { SCALE_NEEDS_PORT, SCALE_READING_BACKSTOP_MS, SerialScale } from './SerialScale';

const weight = (grams: number): ScaleWeight => ({ value: grams / 1000, unit: 'kg', stable: true, grams });

describe('SerialScale', () => {
  it('reads through the host with its port and speed and keeps the exact grams', async () => {
    const readScaleWeight = vi.fn(async () => weight(1234));
    const scale = new SerialScale(' /dev/ttyUSB0 ', 4800, { readScaleWeight });
    expect(await scale.readWeight()).toEqual({ value: 1.234, unit: 'kg', stable: true, grams: 1234 });
    expect(readScaleWeight).toHaveBeenCalledExactlyOnceWith('/dev/ttyUSB0', 4800);
  });

  it('never has two readings on the port at once, also after a failed one', async () => {
    let active = 0;
    let most = 0;
    const answers: (number | string)[] = ['Balança não respondeu', 500, 700];
    const readScaleWeight = vi.fn(async () => {
      active += 1;
      most = Math.max(most, active);
      await new Promise((resolve) => setTimeout(resolve, 5));
      active -= 1;
      const next = answers.shift()!;
      if (typeof next === 'string') throw next;
      return weight(next);
    });
    const scale = new SerialScale('/dev/ttyS0', 9600, { readScaleWeight });
    const results = await Promise.allSettled([scale.readWeight(), scale.readWeight(), scale.readWeight()]);
    expect(most).toBe(1);
    expect(results.map((r) => (r.status === 'fulfilled' ? r.value.grams : (r.reason as Error).message)))
      .toEqual(['Balança não respondeu', 500, 700]);
  });

  it.each([
    ['its words as a string', 'Peso instável', 'Peso instável'],
    ['an Error', new Error('Peso acima da capacidade da balança'), 'Peso acima da capacidade da balança'],
    ['nothing to say', '', 'Balança não respondeu'],
  ])('a refusal of the host with %s rejects as an Error with the operator\'s message', async (_case, refusal, message) => {
    const readScaleWeight = vi.fn(async () => {
      throw refusal;
    });
    const reading = new SerialScale('/dev/ttyS0', 9600, { readScaleWeight }).readWeight();
    await expect(reading).rejects.toBeInstanceOf(Error);
    await expect(reading).rejects.toThrow(message);
  });

  // A host command stuck on the port: the reading gives up on its own, the next one is not held behind it,
  // and the health check reports the scale in error instead of never finishing.
  it('a host that never answers: "Balança não respondeu" after the backstop, and the next reading goes ahead', async () => {
    vi.useFakeTimers();
    try {
      const answers: (() => Promise<ScaleWeight>)[] = [() => new Promise(() => {}), async () => weight(800), () => new Promise(() => {})];
      const readScaleWeight = vi.fn(() => answers.shift()!());
      const scale = new SerialScale('/dev/ttyS0', 9600, { readScaleWeight });
      const first = scale.readWeight();
      const firstOutcome = first.then(() => 'answered', (error: Error) => error.message);
      const second = scale.readWeight();
      await vi.advanceTimersByTimeAsync(SCALE_READING_BACKSTOP_MS - 1);
      expect(readScaleWeight).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(await firstOutcome).toBe('Balança não respondeu');
      expect((await second).grams).toBe(800);
      const health = scale.health();
      await vi.advanceTimersByTimeAsync(SCALE_READING_BACKSTOP_MS);
      expect(await health).toEqual({
        kind: 'SCALE', name: 'Balança serial', status: 'ERROR', message: '/dev/ttyS0 · 9600 bps · Balança não respondeu',
      });
    } finally {
      vi.useRealTimers();
    }
  });

  it('refuses to read without a port', async () => {
    const readScaleWeight = vi.fn();
    await expect(new SerialScale('  ', 9600, { readScaleWeight }).readWeight()).rejects.toThrow(SCALE_NEEDS_PORT);
    expect(readScaleWeight).not.toHaveBeenCalled();
  });

  it.each([
    ['a weight', weight(15), 'READY', '/dev/ttyS0 · 9600 bps'],
    ['a scale still settling answered', 'Peso instável', 'READY', '/dev/ttyS0 · 9600 bps · Peso instável'],
    ['an overloaded scale answered', 'Peso acima da capacidade da balança', 'READY',
      '/dev/ttyS0 · 9600 bps · Peso acima da capacidade da balança'],
    ['no answer', 'Balança não respondeu', 'ERROR', '/dev/ttyS0 · 9600 bps · Balança não respondeu'],
    ['a port that does not open', 'Não foi possível abrir a porta /dev/ttyS0: a porta não existe (confira o caminho e o cabo)',
      'ERROR', '/dev/ttyS0 · 9600 bps · Não foi possível abrir a porta /dev/ttyS0: a porta não existe (confira o caminho e o cabo)'],
  ])('health after %s', async (_case, answer, status, message) => {
    const readScaleWeight = vi.fn(async () => {
      if (typeof answer === 'string') throw answer;
      return answer;
    });
    const scale = new SerialScale('/dev/ttyS0', 9600, { readScaleWeight });
    expect(await scale.health()).toEqual({ kind: 'SCALE', name: 'Balança serial', status, message });
  });

  it('health without a port says what is missing and reads nothing', async () => {
    const readScaleWeight = vi.fn();
    expect(await new SerialScale(null, 9600, { readScaleWeight }).health()).toEqual({
      kind: 'SCALE', name: 'Balança serial', status: 'NOT_CONFIGURED', message: SCALE_NEEDS_PORT,
    });
    expect(readScaleWeight).not.toHaveBeenCalled();
  });
});
