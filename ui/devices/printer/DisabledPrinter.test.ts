import { describe, expect, it } from 'vitest';
import { DisabledPrinter } from './DisabledPrinter';

describe('DisabledPrinter', () => {
  it('reports itself not configured and refuses every document', async () => {
    const printer = new DisabledPrinter();
    expect(await printer.health()).toEqual({
      kind: 'THERMAL_PRINTER',
      name: 'Impressão desativada',
      status: 'NOT_CONFIGURED',
    });
    await expect(printer.print({ title: 'TESTE', lines: [] })).rejects.toThrow(
      new Error('Impressão automática está desativada neste terminal'),
    );
    await expect(printer.disconnect()).resolves.toBeUndefined();
  });
});
