import { describe, expect, it, vi } from 'vitest';
import { DeviceHub } from './DeviceHub';
import {
  SimulatedCashDrawer,
  SimulatedCustomerDisplay,
  SimulatedScanner,
  SimulatedThermalPrinter,
  createSimulatedDeviceSet,
} from './simulated';
import { HomologationTef, UnconfiguredTef } from './tef';
import type { DeviceSet, TefRequest } from './types';

const request = (amount: number): TefRequest => ({
  amount, paymentMethod: 'CARD', idempotencyKey: 'pay-1', saleId: 'sale-1', cardType: 'DEBIT',
});

describe('simulated device set', () => {
  it('is a fresh set of simulated members with the unconfigured TEF, reported in role order', async () => {
    const set = createSimulatedDeviceSet();
    expect(createSimulatedDeviceSet().cashDrawer).not.toBe(set.cashDrawer);
    await expect(new DeviceHub(set).health()).resolves.toEqual([
      { kind: 'BARCODE_SCANNER', name: 'Leitor simulado', status: 'SIMULATED' },
      { kind: 'THERMAL_PRINTER', name: 'Impressora térmica simulada', status: 'SIMULATED' },
      { kind: 'CASH_DRAWER', name: 'Gaveta simulada', status: 'SIMULATED' },
      { kind: 'SCALE', name: 'Balança simulada', status: 'SIMULATED' },
      { kind: 'CUSTOMER_DISPLAY', name: 'Display simulado', status: 'SIMULATED' },
      { kind: 'TEF', name: 'TEF não configurado', status: 'NOT_CONFIGURED', message: 'Porta preparada para integração homologada futura.' },
    ]);
  });

  it('members keep their state in memory', async () => {
    const set = createSimulatedDeviceSet();
    const printer = set.thermalPrinter as SimulatedThermalPrinter;
    const drawer = set.cashDrawer as SimulatedCashDrawer;
    const display = set.customerDisplay as SimulatedCustomerDisplay;
    const document = { title: 'Cupom', lines: [{ text: 'Total R$ 10,00' }], cut: true };
    await printer.print(document);
    expect(printer.lastDocument).toBe(document);
    await drawer.open();
    await drawer.open();
    expect(drawer.openCount).toBe(2);
    await display.show('Bem-vindo');
    expect(display.message).toBe('Bem-vindo');
    await display.clear();
    expect(display.message).toBeUndefined();
    await expect(set.scale.readWeight()).resolves.toEqual({ value: 0.735, unit: 'kg', stable: true });
  });

  it('the simulated scanner trims, ignores blank text and honours unsubscribe', () => {
    const scanner = new SimulatedScanner();
    const a: string[] = [];
    const b: string[] = [];
    const stopA = scanner.onBarcode((code) => a.push(code));
    scanner.onBarcode((code) => b.push(code));
    scanner.scan('  7891000100103 \n');
    scanner.scan('   ');
    stopA();
    scanner.scan('123');
    expect(a).toEqual(['7891000100103']);
    expect(b).toEqual(['7891000100103', '123']);
  });
});

describe('TEF placeholders', () => {
  it('the unconfigured TEF refuses every charge and cancellation', async () => {
    const tef = new UnconfiguredTef();
    await expect(tef.authorize(request(10))).rejects.toThrow('TEF ainda não configurado');
    await expect(tef.cancel('x')).rejects.toThrow('TEF ainda não configurado');
  });

  it.each([0, -5, Number.NaN])('the homologation TEF refuses amount %s', async (amount) => {
    await expect(new HomologationTef().authorize(request(amount))).rejects.toThrow('Valor inválido para o TEF');
  });

  it('the homologation TEF approves a positive amount with the request key and 8 digits of the clock', async () => {
    const tef = new HomologationTef(() => 1_765_432_109_876);
    await expect(tef.authorize(request(0.01))).resolves.toEqual({ transactionId: 'SIM-pay-1', authorizationCode: '32109876' });
    const real = await new HomologationTef().authorize(request(25));
    expect(real.authorizationCode).toMatch(/^\d{8}$/);
    expect(real).not.toHaveProperty('acquirerDocument');
    await expect(tef.cancel('SIM-pay-1')).resolves.toBeUndefined();
    await expect(tef.health()).resolves.toEqual({ kind: 'TEF', name: 'TEF de homologação', status: 'SIMULATED' });
  });
});

describe('DeviceHub', () => {
  it('checks the six members at once and rejects with the first failing check', async () => {
    const set = createSimulatedDeviceSet();
    let pending = 0;
    let maxPending = 0;
    for (const key of Object.keys(set) as (keyof DeviceSet)[]) {
      const original = set[key].health.bind(set[key]);
      set[key].health = async () => {
        pending += 1;
        maxPending = Math.max(maxPending, pending);
        await Promise.resolve();
        pending -= 1;
        return original();
      };
    }
    await new DeviceHub(set).health();
    expect(maxPending).toBe(6);

    set.scale.health = () => Promise.reject(new Error('Balança sem resposta'));
    await expect(new DeviceHub(set).health()).rejects.toThrow('Balança sem resposta');
  });

  it('disconnects all members, waiting for every one, and passes a failure on', async () => {
    const set = createSimulatedDeviceSet();
    const calls: string[] = [];
    for (const key of Object.keys(set) as (keyof DeviceSet)[]) {
      set[key].disconnect = vi.fn(async () => { calls.push(key); });
    }
    await new DeviceHub(set).disconnect();
    expect(calls.sort()).toEqual(['barcodeScanner', 'cashDrawer', 'customerDisplay', 'scale', 'tef', 'thermalPrinter']);

    let slowDone = false;
    set.tef.disconnect = async () => { await new Promise((r) => setTimeout(r, 5)); slowDone = true; };
    set.barcodeScanner.disconnect = () => Promise.reject(new Error('porta ocupada'));
    await expect(new DeviceHub(set).disconnect()).rejects.toThrow('porta ocupada');
    expect(slowDone).toBe(true);
  });

  it.each<[string, Partial<Record<keyof DeviceSet, unknown>>, string, unknown[]]>([
    ['one member failed', { scale: new Error('porta ocupada') }, 'Falha ao desconectar Balança: porta ocupada', ['scale']],
    ['every failing member is named, in role order, after all have finished',
      { tef: new Error('sem resposta'), barcodeScanner: 'Leitor preso', customerDisplay: new Error('') },
      'Falha ao desconectar 3 dispositivos. Leitor de código de barras: Leitor preso; '
        + 'Display do cliente: falha sem mensagem; TEF: sem resposta',
      ['barcodeScanner', 'customerDisplay', 'tef']],
  ])('reports the failures of a disconnect together: %s', async (_label, failing, message, order) => {
    const set = createSimulatedDeviceSet();
    const finished: string[] = [];
    const reasons = new Map<unknown, keyof DeviceSet>();
    for (const key of Object.keys(set) as (keyof DeviceSet)[]) {
      const reason = failing[key];
      if (reason !== undefined) reasons.set(reason, key);
      // Failures come at different times; the hub still answers only once every member has.
      set[key].disconnect = async () => {
        await new Promise((r) => setTimeout(r, key === 'tef' ? 10 : 1));
        finished.push(key);
        if (reason !== undefined) throw reason;
      };
    }
    const failure = await new DeviceHub(set).disconnect().then(() => undefined, (error: unknown) => error);
    expect(finished).toHaveLength(6);
    expect(failure).toBeInstanceOf(AggregateError);
    expect((failure as AggregateError).message).toBe(message);
    expect((failure as AggregateError).errors.map((reason) => reasons.get(reason))).toEqual(order);
  });
});
