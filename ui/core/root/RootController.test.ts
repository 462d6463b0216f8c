import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { browserSimulator, readBrowserState } from '../../bridge/simulator';
import type { TerminalConfiguration } from '../../bridge/types';
import type { ErpUser } from '../api/types';
import { RootController, type RootState } from './RootController';
import { CLOSE_STATE_GLOBAL, CloseGuards, exposeCloseState, type CloseState } from '../shell/closeGuard';
import { windowCloseAnswer } from './exits';
import { SimulatedScanner } from '../../devices/simulated';

// The native PIN check, which the browser simulator cannot perform: the manager for 24681357, else refused.
// The tests run as if inside the host unless `pinCheck.available` is turned off (the browser simulator).
const pinCheck = vi.hoisted(() => ({ available: true }));
// What the window answers a change of fullscreen: nothing (done), or the host's refusal (a kiosk stays fullscreen).
const windowAnswer = vi.hoisted(() => ({ refusal: undefined as string | undefined }));
vi.mock('../../bridge/commands', async (original) => ({
  ...(await original<typeof import('../../bridge/commands')>()),
  setFullscreen: async () => {
    if (windowAnswer.refusal) throw windowAnswer.refusal;
  },
  administrativePinCheckAvailable: () => pinCheck.available,
  verifyAdministrativePin: async (pin: string) => {
    if (pin === '24681357') return { id: 'mgr-1', name: 'Gerente Ana' };
    if (pin === '99999999') throw new Error('PIN bloqueado por 15 minutos após tentativas inválidas');
    throw new Error('PIN inválido. Restam 4 tentativa(s)');
  },
}));

/** Answers the manager PIN dialog with `pin` once it opens. */
async function answerPin(root: RootController, pin: string | undefined): Promise<void> {
  await vi.waitFor(() => expect(root.getState().pinRequest).toBeDefined());
  root.answerPin(pin);
}

// A small ERP behind a fake fetch: routes by "METHOD /path" under /api; every request is recorded.
type Route = (body: unknown) => [number, unknown];
function fakeErp(routes: Record<string, Route>) {
  const requests: string[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    const method = (init?.method ?? 'GET').toUpperCase();
    const key = `${method} ${url.pathname.replace(/^\/api/, '')}`;
    requests.push(key);
    const route = routes[key];
    if (!route) return new Response(JSON.stringify({ message: `sem rota ${key}` }), { status: 404 });
    const [status, body] = route(init?.body ? JSON.parse(String(init.body)) : undefined);
    return new Response(body === undefined ? '' : JSON.stringify(body), { status });
  });
  vi.stubGlobal('fetch', fetchMock);
  return { requests };
}

const USER: ErpUser = { id: 'u-1', tenantId: 'tn-1', email: 'op@loja.demo', name: 'operador' };
const reply = (user = USER) => [200, { accessToken: 'tok', user, sessionExpiresAt: '2099-01-01T00:00:00.000Z' }] as [number, unknown];

function unitsWith(terminal: Record<string, unknown>) {
  return [{ id: 'bu-1', name: 'Centro', legalEntity: { company: { id: 'c-1' } }, terminals: [terminal] }];
}

function baseRoutes(deviceId: string, terminal: Record<string, unknown> = {}): Record<string, Route> {
  return {
    'GET /health': () => [200, { ok: true }],
    'POST /auth/login': () => reply(),
    'POST /auth/refresh': () => reply(),
    'POST /auth/logout': () => [204, undefined],
    'GET /companies': () => [200, [{ id: 'c-1', name: 'Aurora' }]],
    'GET /business-units': () => [200, unitsWith({ id: 't-1', name: 'Caixa 01', status: 'ACTIVE', deviceId, ...terminal })],
    'POST /context/select': () => [200, {}],
    'POST /terminals/t-1/register-device': () => [200, {}],
    'GET /sync/bootstrap/t-1': () => [200, { terminalId: 't-1', products: [{ id: 'p' }], context: {} }],
  };
}

/**
 * Seeds the simulator: an optional bound terminal, an optional saved session, the keyboard-wedge scanner
 * instead of the simulated one when asked; answers the device id.
 */
function seed({ bound = false, session = false, wedge = false }: { bound?: boolean; session?: boolean; wedge?: boolean } = {}): string {
  const record = browserSimulator.bootstrap();
  const configuration: TerminalConfiguration = {
    ...record.configuration, apiBaseUrl: 'http://erp.test/api', ...(wedge ? { simulatorMode: false } : {}),
  };
  if (bound) {
    Object.assign(configuration, {
      companyId: 'c-1', companyName: 'Aurora', businessUnitId: 'bu-1', businessUnitName: 'Centro',
      terminalId: 't-1', terminalName: 'Caixa 01', configuredAt: '2026-01-01T00:00:00.000Z',
    });
  }
  browserSimulator.saveTerminalConfiguration(configuration);
  if (session) {
    browserSimulator.saveLocalSession({
      tenantId: 'tn-1', userId: 'u-1', email: USER.email, userName: USER.name,
      accessExpiresAt: '2099-01-01T00:00:00.000Z', lastOnlineAt: '2026-01-01T00:00:00.000Z',
    });
  }
  return record.device.deviceId;
}

function enqueueOne(): void {
  browserSimulator.enqueueSyncEvent({
    eventId: 'e-1', aggregateId: 'a', aggregateType: 'Sale', eventType: 'SALE_COMPLETED', payload: {},
    tenantId: 'tn-1', companyId: 'c-1', businessUnitId: 'bu-1', terminalId: 't-1', userId: 'u-1',
    deviceId: 'd', occurredAt: '2026-01-01T00:00:00.000Z', createdAt: '2026-01-01T00:00:00.000Z', idempotencyKey: 'k-1',
  });
}

let controller: RootController | undefined;
const alerts: string[] = [];

async function started(
  until: (state: RootState) => boolean = (s) => s.screen !== 'BOOT',
  options: { guards?: CloseGuards; confirm?: (message: string) => boolean } = {},
): Promise<RootController> {
  controller = new RootController(
    { alert: (message) => alerts.push(message), healthIntervalMs: 60_000, confirm: options.confirm },
    options.guards,
  );
  controller.attach();
  await vi.waitFor(() => expect(until(controller!.getState())).toBe(true));
  return controller;
}

const logs = () => readBrowserState().logs;

beforeEach(() => {
  localStorage.clear();
  alerts.length = 0;
  pinCheck.available = true;
  windowAnswer.refusal = undefined;
});

afterEach(() => {
  controller?.detach();
  controller = undefined;
  vi.unstubAllGlobals();
});

describe('start-up', () => {
  it.each([
    ['inactive', { status: 'INACTIVE' }],
    ['bound to another device', { deviceId: 'ffffffffffffffffffffffffffffffff' }],
  ])('a terminal %s with an empty outbox is released to SETUP with the notice', async (_label, change) => {
    const deviceId = seed({ bound: true, session: true });
    fakeErp(baseRoutes(deviceId, change));
    const root = await started();
    const s = root.getState();
    expect(s.screen).toBe('SETUP');
    expect(s.notice).toBe('O terminal Caixa 01 não está mais disponível. Selecione o terminal correto para continuar.');
    expect(readBrowserState().bootstrap.configuration.terminalId).toBeUndefined();
    expect(s.user).toEqual(USER);
  });

  it('the same terminal with one pending event goes to RECOVERY and keeps its binding', async () => {
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    fakeErp(baseRoutes(deviceId, { status: 'INACTIVE' }));
    const root = await started();
    expect(root.getState().screen).toBe('RECOVERY');
    expect(root.getState().counters).toEqual({ pending: 1, failed: 0, deadLetter: 0 });
    expect(root.getState().error).toMatch(/^Este terminal não está mais disponível, mas existem operações locais/);
    expect(readBrowserState().bootstrap.configuration.terminalId).toBe('t-1');
    expect(logs()[0]).toMatchObject({ level: 'ERROR', category: 'device' });
  });

  it('a snapshot answered 404 "Terminal não encontrado" releases with the removal notice', async () => {
    const deviceId = seed({ bound: true, session: true });
    fakeErp({
      ...baseRoutes(deviceId),
      'GET /sync/bootstrap/t-1': () => [404, { message: 'Terminal não encontrado', statusCode: 404 }],
    });
    const root = await started();
    expect(root.getState().screen).toBe('SETUP');
    expect(root.getState().notice).toBe('O terminal Caixa 01 foi removido. Selecione um terminal ativo para continuar.');
  });

  it('a user without organisation counts as a failed refresh: offline with the saved user', async () => {
    const deviceId = seed({ bound: true, session: true });
    fakeErp({ ...baseRoutes(deviceId), 'POST /auth/refresh': () => reply({ ...USER, tenantId: null }) });
    const root = await started();
    expect(root.getState().screen).toBe('WORKSPACE');
    expect(root.getState().connectivity === 'ONLINE').toBe(false);
    expect(root.getState().user).toEqual(USER);
  });

  it('a refused refresh without a configured terminal shows LOGIN', async () => {
    seed({ session: true });
    fakeErp({ 'POST /auth/refresh': () => [401, { message: 'Sessão expirada' }] });
    expect((await started()).getState().screen).toBe('LOGIN');
  });
});

describe('login', () => {
  it('saves the typed address without its trailing "/" even when the login then fails', async () => {
    seed();
    fakeErp({ 'POST /auth/login': () => [401, { message: 'Credenciais inválidas' }] });
    const root = await started();
    await root.loginOnline('op@loja.demo', 'x', '  http://outro.test/api/  ');
    expect(readBrowserState().bootstrap.configuration.apiBaseUrl).toBe('http://outro.test/api');
    expect(root.getState().error).toBe('Credenciais inválidas');
    expect(logs()[0]).toMatchObject({ level: 'ERROR', category: 'session', message: 'Credenciais inválidas' });
  });

  it.each([
    ['an empty address', '  /', {}, 'Informe a URL da API central'],
    ['a user without organisation', 'http://erp.test/api', { 'POST /auth/login': () => reply({ ...USER, tenantId: '' }) },
      'PDV exige usuário vinculado a uma organização'],
  ])('refuses %s', async (_label, address, routes, message) => {
    seed();
    fakeErp(routes as Record<string, Route>);
    const root = await started();
    await root.loginOnline('op@loja.demo', 'x', address);
    expect(root.getState().screen).toBe('LOGIN');
    expect(root.getState().error).toBe(message);
    expect(readBrowserState().bootstrap.session).toBeUndefined();
  });

  // A bound terminal's ERP address is the manager's to change, at the login screen as in F2.
  it.each<[string, string, string | undefined, boolean, string]>([
    ['the manager PIN saves the new address and logs in', 'http://outro.test/api', '24681357', true, ''],
    ['a wrong PIN stops the login', 'http://outro.test/api', '11111111', false,
      'A troca do endereço da API central de um terminal configurado exige a autorização do gestor; o endereço salvo não foi '
      + 'alterado. PIN inválido. Restam 4 tentativa(s)'],
    ['the PIN cancelled stops the login', 'http://outro.test/api', undefined, false,
      'A troca do endereço da API central de um terminal configurado exige a autorização do gestor; o endereço salvo não foi alterado.'],
    ['the same address asks nothing', 'http://erp.test/api/', 'no PIN', true, ''],
  ])('a bound terminal, another address: %s', async (_case, address, pin, loggedIn, error) => {
    const deviceId = seed({ bound: true });
    const erp = fakeErp(baseRoutes(deviceId));
    const root = await started((s) => s.screen === 'LOGIN');
    const login = root.loginOnline('op@loja.demo', 'x', address);
    if (pin === 'no PIN') expect(root.getState().pinRequest).toBeUndefined();
    else await answerPin(root, pin);
    await login;
    const saved = loggedIn ? address.replace(/\/$/u, '') : 'http://erp.test/api';
    expect(readBrowserState().bootstrap.configuration.apiBaseUrl).toBe(saved);
    expect(erp.requests.includes('POST /auth/login')).toBe(loggedIn);
    expect(root.getState().error ?? '').toBe(error);
    if (loggedIn) await vi.waitFor(() => expect(root.getState().screen).toBe('WORKSPACE'));
  });

  it('leads to SETUP without a terminal and saves the session', async () => {
    const deviceId = seed();
    fakeErp(baseRoutes(deviceId));
    const root = await started();
    await root.loginOnline('op@loja.demo', 'x', 'http://erp.test/api');
    expect(root.getState().screen).toBe('SETUP');
    expect(root.getState().connectivity).toBe('ONLINE');
    expect(readBrowserState().bootstrap.session).toMatchObject({ tenantId: 'tn-1', userId: 'u-1', userName: 'operador' });
    expect(logs()[0]).toMatchObject({ category: 'session', message: 'Login online concluído' });
  });
});

describe('health loop', () => {
  it('drops a check that outlived a restart of the loop and checks again at once', async () => {
    const deviceId = seed();
    fakeErp(baseRoutes(deviceId));
    const erp = globalThis.fetch;
    let releaseFirst: () => void = () => {};
    let healthCalls = 0;
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
      if (new URL(String(input)).pathname.endsWith('/health') && ++healthCalls === 1) {
        // The first probe hangs, then reports the ERP down after the loop has moved on.
        return new Promise<Response>((resolve) => {
          releaseFirst = () => resolve(new Response('{}', { status: 503 }));
        });
      }
      return erp(input, init);
    });
    const root = await started();
    await vi.waitFor(() => expect(healthCalls).toBe(1));
    // A new address saves a new configuration: a new bootstrap record restarts the health loop.
    await root.loginOnline('op@loja.demo', 'x', 'http://outro.test/api');
    expect(root.getState().screen).toBe('SETUP');
    releaseFirst();
    await vi.waitFor(() => expect(healthCalls).toBe(2));
    await vi.waitFor(() => expect(root.getState().connectivity).toBe('ONLINE'));
    await new Promise((settle) => setTimeout(settle, 20));
    expect(root.getState().connectivity).toBe('ONLINE');
  });
});

describe('a session the ERP refuses', () => {
  const syncRoute: Route = (body) => [200, {
    results: (body as { events: { eventId: string }[] }).events.map((e) => ({ eventId: e.eventId, status: 'APPLIED', retryable: false })),
  }];

  it('at start-up: the shell says the session expired, nothing is synced, and a login in the shell resumes sync', async () => {
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    const erp = fakeErp({
      ...baseRoutes(deviceId),
      'POST /auth/refresh': () => [401, { message: 'Sessão expirada' }],
      'POST /sync/events': syncRoute,
    });
    const root = await started((s) => s.screen === 'WORKSPACE' && s.connectivity === 'ONLINE');
    expect(root.getState().sessionExpired).toBe(true);
    await new Promise((settle) => setTimeout(settle, 50));
    expect(erp.requests.filter((r) => r === 'POST /auth/refresh')).toHaveLength(1);
    expect(erp.requests).not.toContain('POST /sync/events');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F9' }));
    await vi.waitFor(() => expect(root.getState().notice).toBe(
      'Verificação concluída: API online, mas a sessão expirou: entre novamente para sincronizar · 0 dispositivo(s) com erro.',
    ));

    await root.renewSession('op@loja.demo', 'x');
    expect(root.getState()).toMatchObject({ screen: 'WORKSPACE', sessionExpired: false, user: USER });
    await vi.waitFor(() => expect(readBrowserState().events[0].status).toBe('SYNCED'));
    expect(logs().map((log) => log.message)).toContain('Sessão renovada no terminal');
  });

  it('on a sync: the batch is not counted against its events and the shell asks for a login', async () => {
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    let renewals = 0;
    fakeErp({
      ...baseRoutes(deviceId),
      'POST /auth/refresh': () => (++renewals === 1 ? reply() : [401, { message: 'Sessão expirada' }]),
      'POST /sync/events': () => [401, { message: 'Token expirado' }],
    });
    const root = await started((s) => s.sessionExpired);
    expect(root.getState()).toMatchObject({ screen: 'WORKSPACE', connectivity: 'ONLINE' });
    expect(readBrowserState().events[0]).toMatchObject({ status: 'PENDING', attempts: 0 });
    await vi.waitFor(() => expect(logs().map((log) => log.message)).toContain('Sessão recusada pelo ERP; novo login necessário'));
  });

  it('a login in the shell with a user of another organisation is refused and ends that session', async () => {
    const deviceId = seed({ bound: true, session: true });
    const erp = fakeErp({
      ...baseRoutes(deviceId),
      'POST /auth/refresh': () => [401, { message: 'Sessão expirada' }],
      'POST /auth/login': () => reply({ ...USER, tenantId: 'tn-2' }),
    });
    const root = await started((s) => s.sessionExpired);
    await expect(root.renewSession('outro@x', 'x')).rejects.toThrow(
      'Este usuário pertence a outra organização. Entre com um usuário da organização deste terminal.',
    );
    expect(root.getState()).toMatchObject({ sessionExpired: true, user: USER });
    expect(readBrowserState().bootstrap.session?.tenantId).toBe('tn-1');
    expect(erp.requests).toContain('POST /auth/logout');
  });
});

describe('health probe and login', () => {
  it('a probe sent before a login and answered after it does not set the terminal offline', async () => {
    const deviceId = seed();
    fakeErp(baseRoutes(deviceId));
    const erp = globalThis.fetch;
    let answerProbe: () => void = () => {};
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
      if (new URL(String(input)).pathname.endsWith('/health')) {
        return new Promise<Response>((resolve) => {
          answerProbe = () => resolve(new Response('{}', { status: 503 }));
        });
      }
      return erp(input, init);
    });
    const root = await started();
    await vi.waitFor(() => expect(root.getState().connectivity).toBe('CHECKING'));
    await root.loginOnline('op@loja.demo', 'x', 'http://erp.test/api');
    expect(root.getState()).toMatchObject({ screen: 'SETUP', connectivity: 'ONLINE' });
    answerProbe();
    await new Promise((settle) => setTimeout(settle, 20));
    expect(root.getState().connectivity).toBe('ONLINE');
  });

  it('a workspace call left without answer takes the terminal offline; a probe sent before it does not bring '
    + 'it back, the next one does', async () => {
    const deviceId = seed({ bound: true, session: true });
    fakeErp(baseRoutes(deviceId));
    const erp = globalThis.fetch;
    const probes: (() => void)[] = [];
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
      if (new URL(String(input)).pathname.endsWith('/health')) {
        return new Promise<Response>((resolve) => {
          probes.push(() => resolve(new Response('{}', { status: 200 })));
        });
      }
      return erp(input, init);
    });
    const root = await started((s) => s.screen === 'WORKSPACE' && s.connectivity === 'ONLINE');
    // The health loop's probe is under way.
    await vi.waitFor(() => expect(probes.length).toBe(1));
    root.workspaceInputs()!.reportNoAnswer();
    expect(root.getState().connectivity).toBe('OFFLINE');
    expect(root.workspaceInputs()!.online).toBe(false);
    // It answers that the ERP is up, but it was sent before the silence: not applied.
    probes.splice(0)[0]();
    await new Promise((settle) => setTimeout(settle, 20));
    expect(root.getState().connectivity).toBe('OFFLINE');

    const next = root.refreshHealth();
    await vi.waitFor(() => expect(probes.length).toBe(1));
    probes[0]();
    await next;
    expect(root.getState().connectivity).toBe('ONLINE');
  });
});

describe('activation', () => {
  // The ERP's snapshot carries the approvers' PIN hashes for the native PIN check; the page keeps none.
  it.each<[string, (root: RootController) => Promise<unknown>, { bound?: boolean; session?: boolean }, (s: RootState) => boolean]>([
    ['the activation', (root) => root.activateTerminal('c-1', 'bu-1', 't-1'), { session: true }, (s) => s.screen === 'SETUP'],
    ['the login of a bound terminal', (root) => root.loginOnline('op@loja.demo', 'x', 'http://erp.test/api'), { bound: true },
      (s) => s.screen === 'LOGIN'],
    ["the sync loop's refresh", async () => {}, { bound: true, session: true }, (s) => s.screen === 'WORKSPACE'],
  ])('the snapshot of %s is kept in the page without the approvers\' PIN hashes', async (_case, run, seeded, ready) => {
    const deviceId = seed(seeded);
    const snapshot = {
      terminalId: 't-1', products: [{ id: 'p1' }], context: {},
      discountApprovers: [{ id: 'mgr-1', name: 'Gerente Ana', maxDiscountPercent: 20, pinHash: 'scrypt$16384$8$1$c2FsdA$aGFzaA' }],
    };
    fakeErp({ ...baseRoutes(deviceId, seeded.bound ? {} : { deviceId: '' }), 'GET /sync/bootstrap/t-1': () => [200, snapshot] });
    const root = await started(ready);
    await run(root);
    await vi.waitFor(() => expect(root.getState().snapshot?.discountApprovers).toEqual([{ id: 'mgr-1', name: 'Gerente Ana', maxDiscountPercent: 20 }]));
    expect(JSON.stringify(root.getState().snapshot)).not.toContain('pinHash');
  });

  it('applies a managed printer profile within limits, once', async () => {
    const deviceId = seed({ session: true });
    const snapshot = {
      terminalId: 't-1', products: [{ id: 'p1' }, { id: 'p2' }],
      context: { terminal: { printerProfileManaged: true, printerMode: 'SIMULATED', printerWidth: 72, printCopies: 9 } },
    };
    fakeErp({ ...baseRoutes(deviceId, { deviceId: '' }), 'GET /sync/bootstrap/t-1': () => [200, snapshot] });
    const root = await started();
    const devicesBefore = root.getState().devices;
    await root.activateTerminal('c-1', 'bu-1', 't-1');
    const s = root.getState();
    expect(s.screen).toBe('WORKSPACE');
    expect(s.notice).toBe('Caixa 01 ativado. 2 produtos foram salvos para operação offline.');
    const stored = readBrowserState();
    expect(stored.snapshot).toEqual(snapshot);
    expect(stored.bootstrap.configuration).toMatchObject({
      terminalId: 't-1', terminalName: 'Caixa 01', businessUnitName: 'Centro', companyName: 'Aurora',
      printerWidth: 80, printCopies: 3,
    });
    const printerLogs = () => logs().filter((log) => log.category === 'printer');
    expect(printerLogs()).toHaveLength(1);
    expect(s.devices).not.toBe(devicesBefore);
    await root.applyCentralPrinterProfile(root.getState().record!.configuration, snapshot);
    expect(printerLogs()).toHaveLength(1);
  });

  it('rebuilds the device set with the new binding: the Payer client carries the terminal\'s scope', async () => {
    const deviceId = seed({ session: true });
    const state = readBrowserState();
    state.bootstrap.configuration = { ...state.bootstrap.configuration, tefMode: 'PAYER' };
    localStorage.setItem('vexlor-pdv-browser-state', JSON.stringify(state));
    fakeErp({ ...baseRoutes(deviceId, { deviceId: '' }), 'GET /sync/bootstrap/t-1': () => [200, { terminalId: 't-1' }] });
    const root = await started();
    expect((root.getState().devices.tef as unknown as { scope: string }).scope).toBe('');
    await root.activateTerminal('c-1', 'bu-1', 't-1');
    expect((root.getState().devices.tef as unknown as { scope: string }).scope).toBe('c-1:bu-1:t-1');
  });

  it('a replaced device set whose members fail to disconnect leaves a warning naming them', async () => {
    const deviceId = seed({ session: true });
    fakeErp({ ...baseRoutes(deviceId, { deviceId: '' }), 'GET /sync/bootstrap/t-1': () => [200, { terminalId: 't-1' }] });
    const root = await started();
    const replaced = root.getState().devices;
    replaced.cashDrawer.disconnect = () => Promise.reject(new Error('gaveta presa'));
    replaced.tef.disconnect = () => Promise.reject(new Error('porta ocupada'));
    await root.activateTerminal('c-1', 'bu-1', 't-1');
    expect(root.getState().devices).not.toBe(replaced);
    await vi.waitFor(() => expect(logs().filter((log) => log.category === 'device' && log.level === 'WARN')).toEqual([
      expect.objectContaining({ message: 'Falha ao desconectar 2 dispositivos. Gaveta: gaveta presa; TEF: porta ocupada' }),
    ]));
  });

  it('refuses a selection that is no longer listed and reports ERP refusals', async () => {
    const deviceId = seed({ session: true });
    fakeErp({ ...baseRoutes(deviceId), 'POST /terminals/t-1/register-device': () => [409, { message: 'Terminal já vinculado' }] });
    const root = await started();
    await root.activateTerminal('c-1', 'bu-1', 'nope');
    expect(root.getState().error).toBe('Seleção organizacional inválida');
    await root.activateTerminal('c-1', 'bu-1', 't-1');
    expect(root.getState().error).toBe('Terminal já vinculado');
    expect(root.getState().screen).toBe('SETUP');
  });
});

describe('reset as new, logout and devices', () => {
  it('refuses to reset while offline, before asking the ERP', async () => {
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    const erp = fakeErp(baseRoutes(deviceId, { status: 'INACTIVE' }));
    const root = await started((s) => s.screen === 'RECOVERY');
    window.dispatchEvent(new Event('offline'));
    await root.resetAsNew('Troca', 'x');
    expect(root.getState().error).toBe('Conecte o PDV à internet para autorizar e auditar o reset do dispositivo.');
    expect(erp.requests).not.toContain('POST /terminals/device-reset');
    expect(readBrowserState().events).toHaveLength(1);
  });

  it('what the store would refuse (here the confirmation) is refused before the ERP authorises the reset', async () => {
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    const erp = fakeErp({ ...baseRoutes(deviceId, { status: 'INACTIVE' }), 'POST /terminals/device-reset': () => [200, {}] });
    const root = await started((s) => s.screen === 'RECOVERY' && s.connectivity === 'ONLINE');
    await root.resetAsNew('Troca de cliente', 'RESETAR-000000');
    expect(root.getState().error).toBe(`Confirmação inválida. Digite RESETAR-${deviceId.slice(-6).toUpperCase()}`);
    expect(erp.requests).not.toContain('POST /terminals/device-reset');
    expect(erp.requests).not.toContain('POST /auth/logout');
    expect(readBrowserState().bootstrap.session).toBeDefined();
  });

  it('a reset sends the counters to the ERP, archives the outbox and alerts with the archive', async () => {
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    let authorised: unknown;
    fakeErp({
      ...baseRoutes(deviceId, { status: 'INACTIVE' }),
      'POST /terminals/device-reset': (body) => {
        authorised = body;
        return [200, {}];
      },
    });
    const root = await started((s) => s.screen === 'RECOVERY' && s.connectivity === 'ONLINE');
    const code = `RESETAR-${deviceId.slice(-6).toUpperCase()}`;
    const reset = root.resetAsNew('Troca de cliente', code);
    await answerPin(root, '24681357');
    await reset;
    expect(root.getState().pinRequest).toBeUndefined();
    expect(authorised).toEqual({
      deviceId, previousTerminalId: 't-1', pending: 1, failed: 0, deadLetter: 0, reason: 'Troca de cliente',
    });
    const s = root.getState();
    expect([s.screen, s.user, s.snapshot, s.error]).toEqual(['LOGIN', undefined, undefined, '']);
    const archive = readBrowserState().resetArchives![0];
    expect(alerts).toEqual([
      `Dispositivo resetado com segurança. 1 operação(ões) foram preservadas no arquivo local ${archive.id}. `
        + 'Entre novamente para selecionar o terminal.',
    ]);
  });

  it.each([
    ['cancelled', undefined, ''],
    ['a wrong PIN', '11112222', 'PIN inválido. Restam 4 tentativa(s)'],
    ['answered while locked out', '99999999', 'PIN bloqueado por 15 minutos após tentativas inválidas'],
  ])('a reset whose manager PIN is %s asks nothing of the ERP and archives nothing', async (_label, pin, message) => {
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    const erp = fakeErp({ ...baseRoutes(deviceId, { status: 'INACTIVE' }), 'POST /terminals/device-reset': () => [200, {}] });
    const root = await started((s) => s.screen === 'RECOVERY' && s.connectivity === 'ONLINE');
    const reset = root.resetAsNew('Troca de cliente', `RESETAR-${deviceId.slice(-6).toUpperCase()}`);
    expect(root.getState().pinRequest).toBeUndefined();
    await answerPin(root, pin);
    await reset;
    expect(root.getState()).toMatchObject({ screen: 'RECOVERY', error: message, pinRequest: undefined });
    expect(erp.requests).not.toContain('POST /terminals/device-reset');
    expect(readBrowserState().events).toHaveLength(1);
    expect(readBrowserState().resetArchives).toBeUndefined();
  });

  it('in the browser simulator the reset is granted without the PIN dialog, and the grant says so in the log', async () => {
    pinCheck.available = false;
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    const erp = fakeErp({ ...baseRoutes(deviceId, { status: 'INACTIVE' }), 'POST /terminals/device-reset': () => [200, {}] });
    const root = await started((s) => s.screen === 'RECOVERY' && s.connectivity === 'ONLINE');
    const asked: unknown[] = [];
    const unsubscribe = root.subscribe(() => asked.push(root.getState().pinRequest));
    await root.resetAsNew('Troca de cliente', `RESETAR-${deviceId.slice(-6).toUpperCase()}`);
    unsubscribe();
    expect(asked.filter(Boolean)).toEqual([]);
    expect(root.getState().screen).toBe('LOGIN');
    expect(erp.requests).toContain('POST /terminals/device-reset');
    expect(logs().find((log) => log.category === 'authorization')).toMatchObject({
      level: 'WARN',
      message: 'Autorizado sem PIN do gestor (modo navegador simulado): Resetar o terminal como novo',
    });
  });

  it('"Sair" after an offline start still ends the ERP session', async () => {
    const deviceId = seed({ bound: true, session: true });
    const erp = fakeErp({ ...baseRoutes(deviceId), 'POST /auth/refresh': () => [503, { message: 'Fora do ar' }] });
    const root = await started((s) => s.screen === 'WORKSPACE');
    expect(root.getState().client!.authenticated).toBe(false);
    await root.logoutLocal();
    expect(erp.requests).toContain('POST /auth/logout');
    expect(root.getState().screen).toBe('LOGIN');
  });

  it('logout clears the local session and keeps configuration, snapshot and outbox', async () => {
    const deviceId = seed({ bound: true, session: true });
    enqueueOne();
    fakeErp(baseRoutes(deviceId));
    const root = await started((s) => s.screen === 'WORKSPACE');
    await root.logoutLocal();
    const stored = readBrowserState();
    expect(root.getState().screen).toBe('LOGIN');
    expect(stored.bootstrap.session).toBeUndefined();
    expect(stored.bootstrap.configuration.terminalId).toBe('t-1');
    expect(stored.snapshot?.terminalId).toBe('t-1');
    expect(stored.events).toHaveLength(1);
  });

  it('F2 on the access screen sets the panel flag; Escape clears it', async () => {
    seed();
    fakeErp({});
    const root = await started();
    expect(root.getState().screen).toBe('LOGIN');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F2' }));
    expect(root.getState().settingsOpen).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(root.getState().settingsOpen).toBe(false);
  });

  // A read as each scanner delivers it: the simulated one by its `scan`, the wedge as a burst of key presses
  // and Enter aimed at the page with no field focused; answers whether the Enter was taken from the page.
  const reads: [string, boolean, (root: RootController, code: string) => boolean][] = [
    ['the simulated scanner', false, (root, code) => {
      (root.getState().devices.barcodeScanner as SimulatedScanner).scan(code);
      return false;
    }],
    ['the keyboard wedge', true, (_root, code) => {
      const events = [...code, 'Enter'].map((key) => new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      for (const event of events) document.body.dispatchEvent(event);
      return events[events.length - 1].defaultPrevented;
    }],
  ];

  it.each(reads)('a code read by %s in the workspace becomes the barcode event and the notice, and is logged; '
    + 'on the access screen nothing is read, shown or logged', async (_label, wedge, read) => {
    const deviceId = seed({ bound: true, session: true, wedge });
    fakeErp(baseRoutes(deviceId));
    const root = await started((s) => s.screen === 'WORKSPACE');
    const barcodeLogs = () => logs().filter((log) => log.category === 'hardware.barcode');
    expect(read(root, '7891234567895')).toBe(wedge);
    read(root, '7891234567895');
    expect(root.getState().barcode).toEqual({ code: '7891234567895', sequence: 2 });
    expect(root.getState().notice).toBe('Código 7891234567895 recebido pelo leitor.');
    await vi.waitFor(() => expect(barcodeLogs()).toHaveLength(2));
    expect(JSON.parse(barcodeLogs()[0].contextJson!)).toEqual({ barcode: '7891234567895' });

    await root.logoutLocal();
    expect(root.getState().screen).toBe('LOGIN');
    // The reads belonged to the workspace that was left: the next workspace starts without them and never
    // replays the last one as if it had been scanned for it.
    expect(root.getState().barcode).toEqual({ code: '', sequence: 0 });
    const notice = root.getState().notice;
    // A password typed at scanner speed with the focus on the page: its Enter goes on to the form.
    expect(read(root, 's3cr3t!9')).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(root.getState().barcode).toEqual({ code: '', sequence: 0 });
    expect(root.getState().notice).toBe(notice);
    expect(barcodeLogs()).toHaveLength(2);
    expect(JSON.stringify(logs())).not.toContain('s3cr3t');
  });

  it('a health check keeps the queue counters and connectivity current', async () => {
    seed();
    fakeErp({ 'GET /health': () => [200, {}] });
    const root = await started((s) => s.connectivity === 'ONLINE');
    enqueueOne();
    await root.refreshHealth();
    expect(root.getState().counters).toEqual({ pending: 1, failed: 0, deadLetter: 0 });
    expect(root.getState().deviceHealth).toHaveLength(6);
    window.dispatchEvent(new Event('offline'));
    expect(root.getState().connectivity).toBe('OFFLINE');
  });

  it('F9 says the check runs, then what it found', async () => {
    seed();
    fakeErp({ 'GET /health': () => [503, {}] });
    const root = await started();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F9' }));
    expect(root.getState().notice).toBe('Verificando conexão e dispositivos…');
    await vi.waitFor(() => expect(root.getState().notice)
      .toBe('Verificação concluída: API inacessível, modo offline · 0 dispositivo(s) com erro.'));
  });
});

describe('every way out of the workspace asks its guards first', () => {
  // One row per exit: how the operator (or the ERP) starts it, and whether it left once allowed.
  type Exit = [string, (root: RootController, deviceId: string) => Promise<unknown> | unknown, (s: RootState) => boolean];
  const code = (deviceId: string) => `RESETAR-${deviceId.slice(-6).toUpperCase()}`;
  // Change of terminal and reset first need the manager: the PIN is given, so the guards are what is tested.
  const authorized = async (root: RootController, action: Promise<unknown>) => {
    await answerPin(root, '24681357');
    return action;
  };
  const exits: Exit[] = [
    ['"Sair" (header) and "Encerrar sessão local" (F2)', (root) => root.logoutLocal(), (s) => s.screen === 'LOGIN'],
    ['"Trocar empresa, unidade ou terminal"', (root) => authorized(root, root.changeTerminal()), (s) => s.screen === 'SETUP'],
    ['the reset from F2', (root, deviceId) => authorized(root, root.resetFromSettings('Troca de loja', code(deviceId))), (s) => s.screen === 'LOGIN'],
    ['the ERP taking the terminal away', (root) => root.releaseTerminal(root.getState().record!, 'liberado'), (s) => s.screen === 'SETUP'],
    // The till close discards the sale itself once the ERP closed the till: here it is closed at once.
    ['the till close ("Conferir e fechar")', async (root) => {
      const exit = await root.workspaceInputs()!.requestExit('TILL_CLOSE');
      if (exit.left) exit.discard();
      return exit;
    }, () => true],
  ];

  // A workspace whose open sale is gone once discarded (as "Nova venda" leaves it).
  function guarded(initial: CloseState, discardRefusal: string | null = null) {
    const guards = new CloseGuards();
    let state = initial;
    const guard = {
      state: vi.fn(() => state),
      discard: vi.fn(() => {
        if (!discardRefusal) state = 'IDLE';
        return discardRefusal;
      }),
    };
    guards.register(guard);
    return { guards, guard };
  }

  async function workspace(options: { guards: CloseGuards; confirm?: (message: string) => boolean }) {
    const deviceId = seed({ bound: true, session: true });
    const erp = fakeErp({ ...baseRoutes(deviceId), 'POST /terminals/device-reset': () => [200, {}] });
    const root = await started((s) => s.screen === 'WORKSPACE' && s.connectivity === 'ONLINE', options);
    return { root, erp, deviceId };
  }

  it.each(exits)('%s: refused while a finalisation runs or a card approval is unrecorded; nothing changes', async (_exit, run) => {
    for (const [state, text] of [['FINALIZING', /está sendo concluído/], ['CHARGED', /cartão aprovado e ainda não registrado/]] as const) {
      localStorage.clear();
      controller?.detach();
      const { guards, guard } = guarded(state);
      const confirm = vi.fn(() => true);
      const { root, erp, deviceId } = await workspace({ guards, confirm });
      const outcome = await run(root, deviceId);
      expect(guard.state).toHaveBeenCalled();
      expect(confirm).not.toHaveBeenCalled();
      expect(guard.discard).not.toHaveBeenCalled();
      expect(root.getState().screen).toBe('WORKSPACE');
      expect(erp.requests).not.toContain('POST /terminals/device-reset');
      expect(erp.requests).not.toContain('POST /auth/logout');
      expect(readBrowserState().bootstrap.configuration.terminalId).toBe('t-1');
      // The exit that starts inside the workspace gets the refusal; the others show it where the operator looks.
      const said = outcome && typeof outcome === 'object' && 'message' in outcome
        ? (outcome as { message: string }).message : alerts.at(-1) ?? root.getState().error ?? root.getState().notice;
      // The ERP's release waits for the workspace whatever holds it.
      expect(_exit.startsWith('the ERP') ? root.getState().notice : said).toMatch(
        _exit.startsWith('the ERP') ? /será liberado em seguida/ : text,
      );
      alerts.length = 0;
    }
  });

  it.each(exits)('%s: with an open sale the operator is asked; "no" keeps the sale, "yes" discards it and goes on', async (_exit, run, left) => {
    for (const answer of [false, true]) {
      localStorage.clear();
      controller?.detach();
      const { guards, guard } = guarded('OPEN_SALE');
      const confirm = vi.fn(() => answer);
      const { root, deviceId } = await workspace({ guards, confirm });
      await run(root, deviceId);
      if (_exit.startsWith('the ERP')) {
        // The ERP's release is nobody's question: it waits for the sale and says so.
        expect(confirm).not.toHaveBeenCalled();
        expect(root.getState().screen).toBe('WORKSPACE');
        expect(root.getState().notice).toMatch(/será liberado em seguida/);
        continue;
      }
      expect(confirm).toHaveBeenCalledWith(expect.stringMatching(/^Há uma venda em andamento com itens\. Descartar a venda e /));
      expect(guard.discard).toHaveBeenCalledTimes(answer ? 1 : 0);
      if (!answer) expect(root.getState().screen).toBe('WORKSPACE');
      else await vi.waitFor(() => expect(left(root.getState())).toBe(true));
    }
  });

  // The shop may require the manager for cancelling a sale: dropping a sale with items on the way out is one.
  it.each<[string, boolean, string | undefined, boolean, string[]]>([
    ['not required: no PIN is asked', false, undefined, true, []],
    ['required, the manager PIN', true, '24681357', true, []],
    ['required, a wrong PIN keeps the sale and says why', true, '11111111', false, ['PIN inválido. Restam 4 tentativa(s)']],
    ['required, a locked-out PIN keeps the sale', true, '99999999', false, ['PIN bloqueado por 15 minutos após tentativas inválidas']],
    ['required, the PIN cancelled keeps the sale quietly', true, undefined, false, []],
  ])('an exit discarding a sale with items: %s', async (_case, required, pin, leaves, said) => {
    const { guards, guard } = guarded('OPEN_SALE');
    const deviceId = seed({ bound: true, session: true });
    const configuration = readBrowserState().bootstrap.configuration;
    browserSimulator.saveTerminalConfiguration({ ...configuration, supervisorActions: required ? ['CANCEL_SALE'] : [] });
    fakeErp(baseRoutes(deviceId));
    const root = await started((s) => s.screen === 'WORKSPACE' && s.connectivity === 'ONLINE', { guards, confirm: () => true });
    const leaving = root.logoutLocal();
    if (required) await answerPin(root, pin);
    else expect(root.getState().pinRequest).toBeUndefined();
    await leaving;
    expect(guard.discard).toHaveBeenCalledTimes(leaves ? 1 : 0);
    expect(root.getState().screen).toBe(leaves ? 'LOGIN' : 'WORKSPACE');
    expect(alerts).toEqual(said);
  });

  it('a reset the ERP refuses keeps the open sale the operator agreed to lose', async () => {
    const { guards, guard } = guarded('OPEN_SALE');
    const deviceId = seed({ bound: true, session: true });
    fakeErp({ ...baseRoutes(deviceId), 'POST /terminals/device-reset': () => [403, { message: 'Sem permissão' }] });
    const root = await started((s) => s.screen === 'WORKSPACE' && s.connectivity === 'ONLINE', { guards, confirm: () => true });
    await authorized(root, root.resetFromSettings('Troca de loja', code(deviceId)));
    expect(guard.discard).not.toHaveBeenCalled();
    expect(root.getState().screen).toBe('WORKSPACE');
    expect(root.getState().error).toBe('Sem permissão');
  });

  it('a discard the workspace refuses (its own guard objects) keeps the sale and says why', async () => {
    const { guards } = guarded('OPEN_SALE', 'Há pagamento no cartão de outra venda.');
    const { root } = await workspace({ guards, confirm: () => true });
    await root.logoutLocal();
    expect(root.getState().screen).toBe('WORKSPACE');
    expect(alerts).toEqual(['Há pagamento no cartão de outra venda.']);
  });

  it('the window\'s close asks the same guards through the page global', () => {
    const { guards } = guarded('CHARGED');
    const page = {} as Record<string, unknown>;
    exposeCloseState(page, guards, () => windowCloseAnswer({ guards }));
    expect((page[CLOSE_STATE_GLOBAL] as () => CloseState)()).toBe('CHARGED');
  });

  it('with nothing open every exit leaves without a question', async () => {
    const guards = new CloseGuards();
    guards.register(() => 'IDLE');
    const confirm = vi.fn(() => false);
    const { root } = await workspace({ guards, confirm });
    await root.logoutLocal();
    expect(root.getState().screen).toBe('LOGIN');
    expect(confirm).not.toHaveBeenCalled();
  });
});

describe('F11, fullscreen', () => {
  it('follows the window, and a refusal (a kiosk stays fullscreen) is shown and leaves the state as it is', async () => {
    fakeErp(baseRoutes(seed({ bound: false, session: false })));
    const root = await started();
    const before = root.getState().fullscreen;
    await root.toggleFullscreen();
    expect(root.getState().fullscreen).toBe(!before);

    windowAnswer.refusal = 'No modo quiosque a janela do TAVRIN PDV fica em tela cheia.';
    await root.toggleFullscreen();
    expect(root.getState().fullscreen).toBe(!before);
    expect(root.getState().error).toBe('No modo quiosque a janela do TAVRIN PDV fica em tela cheia.');
  });
});
