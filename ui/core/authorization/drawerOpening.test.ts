import { describe, expect, it, vi } from 'vitest';
import type { CashDrawer } from '../../devices/types';
import { DRAWER_LOG_FAILURE, openDrawerWithManager } from './drawerOpening';

function setup(options: { authorized?: boolean; open?: () => Promise<void>; logFails?: boolean } = {}) {
  const events: string[] = [];
  const drawer: CashDrawer = {
    open: vi.fn(options.open ?? (async () => { events.push('open'); })),
    health: vi.fn(),
    disconnect: vi.fn(),
  };
  const ports = {
    authorize: vi.fn(async (action: string) => {
      events.push(`authorize ${action}`);
      return options.authorized ?? true;
    }),
    log: vi.fn(async (level: string, category: string, message: string, context?: unknown) => {
      if (options.logFails) throw new Error('disco cheio');
      events.push(`${level} ${category} ${message} ${JSON.stringify(context)}`);
    }),
  };
  return { drawer, ports, events };
}

describe('openDrawerWithManager', () => {
  it('opens only after the manager authorised, then logs the opening with where it was asked from', async () => {
    const { drawer, ports, events } = setup();
    expect(await openDrawerWithManager(ports, drawer, 'Venda')).toEqual({ status: 'OPENED' });
    expect(events).toEqual([
      'authorize OPEN_DRAWER',
      'open',
      'INFO device Gaveta aberta fora de uma venda {"origin":"Venda"}',
    ]);
  });

  it('a refused or cancelled authorisation leaves the drawer shut and logs no opening', async () => {
    const { drawer, ports, events } = setup({ authorized: false });
    expect(await openDrawerWithManager(ports, drawer, 'Venda')).toEqual({ status: 'NOT_AUTHORIZED' });
    expect(drawer.open).not.toHaveBeenCalled();
    expect(events).toEqual(['authorize OPEN_DRAWER']);
  });

  it('a drawer that did not open is reported with its reason and logged as a failure', async () => {
    const { drawer, ports, events } = setup({
      open: () => Promise.reject('A impressora não aceitou o comando de abrir a gaveta'),
    });
    expect(await openDrawerWithManager(ports, drawer, 'Central de dispositivos')).toEqual({
      status: 'FAILED', message: 'A impressora não aceitou o comando de abrir a gaveta',
    });
    expect(events[1]).toBe(
      'WARN device A gaveta não abriu {"origin":"Central de dispositivos","reason":"A impressora não aceitou o comando de abrir a gaveta"}',
    );
  });

  it('an opening that could not be logged is still reported as opened, with the warning', async () => {
    const { drawer, ports } = setup({ logFails: true });
    expect(await openDrawerWithManager(ports, drawer, 'Venda')).toEqual({ status: 'OPENED', warning: DRAWER_LOG_FAILURE });
  });
});
