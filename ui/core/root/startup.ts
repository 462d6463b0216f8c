// Start-up: the local record and snapshot are read, the API client and the device set built, and the saved
// session renewed; where it ends is decided in boot.ts (routeRefreshFailure, routeOnlineEntry).
import { CentralApiClient } from '../api/CentralApiClient';
import { isSessionRefused } from '../api/CentralApiError';
import type { OfflineSnapshot } from '../api/types';
import { bootstrap, getSyncSnapshot, setFullscreen } from '../../bridge/commands';
import { BrowserStateUnreadableError, clearBrowserState } from '../../bridge/simulator';
import { failureMessage } from '../errors/failureMessage';
import { countersOf } from '../sync/counters';
import { terminalHardware } from '../authorization/homologation';
import { routeRefreshFailure } from './boot';
import { migrateLegacyScaleLabelLayout, migrationPorts } from './scaleLabelMigration';
import type { RootCore } from './rootState';
import type { Session } from './session';
import { isTerminalNotFound } from './terminalBinding';
import type { TerminalLifecycle } from './terminalLifecycle';

export const START_FAILURE_MESSAGE = 'Falha ao iniciar banco local';
export const CLEAR_SIMULATOR_CONFIRMATION =
  'Apagar os dados do modo navegador simulado? A sessão, a configuração do terminal, o catálogo local e as '
  + 'operações não sincronizadas guardadas neste navegador serão perdidos.';

export async function start(core: RootCore, session: Session, terminal: TerminalLifecycle): Promise<void> {
  try {
    const record = await migrateLegacyScaleLabelLayout(await bootstrap(), migrationPorts((...entry) => core.log(...entry)));
    let snapshot: OfflineSnapshot | null;
    try {
      snapshot = (await getSyncSnapshot()) as OfflineSnapshot | null;
    } catch (error) {
      // The record is kept (the access screen can be drawn); without a client the login stays refused.
      core.set({ record, counters: countersOf(record.sync) });
      throw error;
    }
    const configuration = record.configuration;
    const client = new CentralApiClient(configuration.apiBaseUrl, record.device);
    // One change, so the health loop starts once, with the client and the device set in place.
    core.set({
      record,
      counters: countersOf(record.sync),
      snapshot: snapshot ?? undefined,
      client,
      devices: terminalHardware(configuration),
    });
    if (configuration.autoFullscreen && record.native) void setFullscreen(true).catch(() => {});

    const saved = record.session;
    if (!saved) {
      core.set({ screen: 'LOGIN' });
      return;
    }
    const sessionValid = Date.parse(saved.accessExpiresAt) > core.env.now();
    try {
      const reply = await client.refresh();
      await session.persistSession(reply.user, reply.sessionExpiresAt);
      session.setUser(reply.user);
      await terminal.onlineEntry();
      return;
    } catch (error) {
      const current = core.state().record ?? record;
      const route = routeRefreshFailure({
        terminalConfigured: Boolean(current.configuration.terminalId),
        terminalNotFound: isTerminalNotFound(error),
        sessionValid,
      });
      if ('release' in route) {
        await terminal.releaseFor(current, route.release);
        return;
      }
      if (route.screen === 'WORKSPACE') {
        session.setUser({ id: saved.userId, tenantId: saved.tenantId, email: saved.email, name: saved.userName });
        // A refusal (401) means the ERP answered: it is reachable, and the shell says the session expired
        // instead of "offline".
        const refused = isSessionRefused(error);
        if (refused) core.connectivityStamp += 1;
        core.set({ connectivity: refused ? 'ONLINE' : route.connectivity, screen: 'WORKSPACE', sessionExpired: refused });
        return;
      }
    }
    core.set({ screen: 'LOGIN' });
  } catch (error) {
    core.set({
      error: failureMessage(error, START_FAILURE_MESSAGE),
      screen: 'LOGIN',
      simulatorStateUnreadable: error instanceof BrowserStateUnreadableError,
    });
  }
}

/** The way out of an unreadable simulator state: after the operator confirms, clear it and start again. */
export function clearSimulatorData(core: RootCore): void {
  if (!core.env.confirm(CLEAR_SIMULATOR_CONFIRMATION)) return;
  clearBrowserState();
  core.env.reload();
}
