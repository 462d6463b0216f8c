import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultHardwareSettings } from '../../devices/buildHardware';
import { SimulatedThermalPrinter } from '../../devices/simulated';
import type { PrintableDocument } from '../../devices/types';
import { HOMOLOGATION_TEXT, terminalHardware } from './homologation';

const SLIP: PrintableDocument = { title: 'SANGRIA', lines: [{ text: 'Valor: R$ 50,00' }] };

afterEach(() => vi.restoreAllMocks());

describe('the terminal\'s printer while payments are simulated', () => {
  it.each([
    ['SIMULATED', [HOMOLOGATION_TEXT, 'Valor: R$ 50,00']],
    ['LOCAL_REST', ['Valor: R$ 50,00']],
    ['PAYER', ['Valor: R$ 50,00']],
    ['DISABLED', ['Valor: R$ 50,00']],
  ])('TEF %s prints %j', async (tefMode, printed) => {
    const print = vi.spyOn(SimulatedThermalPrinter.prototype, 'print');
    await terminalHardware({ ...defaultHardwareSettings, tefMode }).thermalPrinter.print(SLIP);
    expect(print).toHaveBeenCalledTimes(1);
    expect(print.mock.calls[0][0].lines.map((line) => line.text)).toEqual(printed);
  });
});
