import { describe, expect, it, vi } from 'vitest';
import type { SystemPrinterDetails } from '../../bridge/types';
import { DEFAULT_PRINTER_MARKER } from '../printer/resolveQueue';
import { DRAWER_NEEDS_SYSTEM_PRINTER, PrinterCashDrawer } from './PrinterCashDrawer';

const queue = (name: string, extra: Partial<SystemPrinterDetails> = {}): SystemPrinterDetails => ({
  name, isDefault: false, offline: false, status: 'Disponível', driverName: null, portName: null, ...extra,
});

function drawerWith(configured: string | null, queues: SystemPrinterDetails[] | Error, pin = 2) {
  const openCashDrawer = vi.fn(async () => {});
  const listQueues = vi.fn(async () => {
    if (queues instanceof Error) throw queues;
    return queues;
  });
  return { drawer: new PrinterCashDrawer(configured, pin, { listQueues, openCashDrawer }), openCashDrawer };
}

describe('PrinterCashDrawer', () => {
  it.each([
    ['the queue as configured', 'Termica', [queue('Termica')], 'Termica'],
    ['the queue a loosely typed name stands for', 'mp 4200 th', [queue('MP-4200 TH')], 'MP-4200 TH'],
    ['the system default', DEFAULT_PRINTER_MARKER, [queue('A'), queue('B', { isDefault: true })], 'B'],
  ])('sends the pulse to %s with the configured pin', async (_case, configured, queues, expected) => {
    const { drawer, openCashDrawer } = drawerWith(configured, queues, 5);
    await drawer.open();
    expect(openCashDrawer).toHaveBeenCalledExactlyOnceWith(expected, 5);
  });

  it.each([
    ['no printer queue', null, [queue('Termica')], DRAWER_NEEDS_SYSTEM_PRINTER],
    ['a queue no longer there', 'Termica', [queue('Outra')],
      'A impressora Termica, que abre a gaveta, não foi encontrada no sistema.'],
    ['an offline queue', 'Termica', [queue('Termica', { offline: true })], 'A impressora Termica, que abre a gaveta, está offline.'],
  ])('refuses to open with %s and sends nothing', async (_case, configured, queues, message) => {
    const { drawer, openCashDrawer } = drawerWith(configured, queues);
    await expect(drawer.open()).rejects.toThrow(message);
    expect(openCashDrawer).not.toHaveBeenCalled();
  });

  it('passes the host\'s refusal through unchanged', async () => {
    const { drawer, openCashDrawer } = drawerWith('Termica', [queue('Termica')]);
    openCashDrawer.mockRejectedValueOnce('A impressora não aceitou o comando de abrir a gaveta');
    await expect(drawer.open()).rejects.toBe('A impressora não aceitou o comando de abrir a gaveta');
  });

  it.each([
    ['ready on a listed queue', 'Termica', [queue('Termica')],
      { status: 'READY', message: 'Pulso pelo pino 2 da impressora Termica.' }],
    ['not configured without a queue', null, [], { status: 'NOT_CONFIGURED', message: DRAWER_NEEDS_SYSTEM_PRINTER }],
    ['disconnected when the queue is missing', 'Termica', [], { status: 'DISCONNECTED', message: 'Impressora Termica não encontrada no sistema.' }],
    ['disconnected when the listing fails', 'Termica', new Error('lpstat falhou'),
      { status: 'DISCONNECTED', message: 'Impressora Termica não encontrada no sistema.' }],
    ['disconnected when the queue is offline', 'Termica', [queue('Termica', { offline: true })],
      { status: 'DISCONNECTED', message: 'Impressora Termica offline.' }],
  ])('health: %s', async (_case, configured, queues, report) => {
    const { drawer } = drawerWith(configured, queues);
    expect(await drawer.health()).toEqual({ kind: 'CASH_DRAWER', name: 'Gaveta pela impressora', ...report });
  });
});
