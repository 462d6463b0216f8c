// The root's actions behind the device centre: saving the settings, giving up the terminal, opening the
// diagnostics, sending a failed event again and closing the terminal (its own exit, the one a kiosk has). They change the root's state, so they run against the root
// (`SettingsRoot`); refusals go to the root's error, as the other screens expect, and also to the panel's own
// message line, because the panel is drawn over the workspace where the root's error is not shown.
import type { CentralApiClient } from '../api/CentralApiClient';
import type { OfflineSnapshot } from '../api/types';
import {
  closeWindow,
  countPinApprovers,
  getSyncStatus,
  getWindowMode,
  listFailedSyncEvents,
  listLocalLogs,
  payerUnsettled,
  retrySyncEvent,
  saveTerminalConfiguration,
} from '../../bridge/commands';
import { isNativeHost } from '../../bridge/native';
import type { BootstrapData, LocalLog, StoredSyncEvent } from '../../bridge/types';
import { openDrawerWithManager, type DrawerOpening } from '../authorization/drawerOpening';
import { AUTHORIZATION_CATEGORY, type Authorization, type PrivilegedAction } from '../authorization/managerAuthorization';
import { failureMessage } from '../errors/failureMessage';
import type { Connectivity } from '../root/boot';
import { countersOf, hasUnsyncedEvents, type QueueCounters } from '../sync/counters';
import { terminalHardware } from '../authorization/homologation';
import { DeviceHub } from '../../devices/DeviceHub';
import { scaleLabelLayoutOf, scaleLayoutProblem } from '../../devices/scaleLabel';
import type { CashDrawer, DeviceSet } from '../../devices/types';
import {
  changesPayerBinding,
  INVALID_EVENT_HINT,
  isInvalidEvent,
  managerAuthorizationFor,
  PAYER_UNSETTLED_SAVE_MESSAGE,
  reprocessAllowed,
  type PanelNotice,
  type SettingsDraft,
} from './settingsRules';

export const DIAGNOSTICS_LIMIT = 100;
export const SETTINGS_SAVED_NOTICE = 'Configurações locais atualizadas.';
export const SETTINGS_SAVE_FAILURE = 'Não foi possível salvar as configurações locais.';
export const CHANGE_TERMINAL_BLOCKED =
  'Sincronize ou resolva todos os eventos pendentes antes de trocar empresa, unidade ou terminal.';
export const CHANGE_TERMINAL_NOTICE =
  'Configuração liberada. Selecione a empresa, a unidade e o terminal que serão usados neste dispositivo.';
export const CHANGE_TERMINAL_FAILURE = 'Não foi possível liberar o terminal.';
export const DIAGNOSTICS_FAILURE = 'Falha ao carregar diagnósticos';
export const REPROCESS_FORBIDDEN = 'Seu perfil não permite reprocessar eventos de sincronização.';
export const REPROCESS_NEEDS_SERVER = 'O reprocessamento manual precisa ser autorizado pelo servidor.';
export const REPROCESS_REFUSED = 'O servidor não autorizou o reprocessamento do evento.';
export const REPROCESS_FAILURE = 'Não foi possível devolver o evento à fila de sincronização.';
export const REPROCESS_RELEASED = 'Evento liberado para uma nova tentativa.';
export const CLOSE_APP_FAILURE = 'Não foi possível fechar o TAVRIN PDV.';
export const CLOSE_APP_NO_APPROVER =
  'Fechar o TAVRIN PDV exige o PIN de um gestor, e nenhum gestor com PIN administrativo está registrado neste '
  + 'terminal. Conecte o terminal ao ERP, entre e vincule o terminal: a sincronização traz os gestores com PIN '
  + 'cadastrado no ERP (cadastre um no ERP se não houver). Sem isso, o administrador do computador pode desligar '
  + '"exit_requires_manager" em /etc/tavrin-pdv/tavrin-pdv.conf e reiniciar o computador.';
export const CLOSE_APP_NO_APPROVER_LOG = 'Fechamento do TAVRIN PDV recusado: nenhum gestor com PIN neste terminal';

/** The part of the root's state these actions read and change. */
export interface SettingsRootState {
  record?: BootstrapData;
  client?: CentralApiClient;
  devices: DeviceSet;
  snapshot?: OfflineSnapshot;
  connectivity: Connectivity;
  counters: QueueCounters;
  failures: StoredSyncEvent[];
  logs: LocalLog[];
  settingsOpen: boolean;
  error: string;
  notice: string;
  /** The outcome of the last action started from the panel, shown in it; cleared whenever the panel opens. */
  settingsMessage?: PanelNotice;
}

/** The root as these actions see it. */
export interface SettingsRoot {
  state(): SettingsRootState;
  set(changes: Partial<SettingsRootState>): void;
  loadOrganization(): Promise<unknown>;
  /**
   * The root's one way out of the workspace: null when the workspace's guards refused (the refusal is shown)
   * or the operator kept the open sale; else the commit that discards the open sale the operator agreed to
   * lose (false, with the refusal shown, when the workspace's own guards keep it).
   */
  leaveWorkspace(reason: 'CHANGE_TERMINAL' | 'CLOSE_APP'): Promise<(() => boolean) | null>;
  releaseTerminal(record: BootstrapData, notice: string): Promise<void>;
  resetAsNew(reason: string, confirmation: string): Promise<void>;
  log(level: string, category: string, message: string, context?: unknown): Promise<void>;
  /** The manager's PIN, checked natively and logged (rootState.ts). */
  authorize(action: PrivilegedAction, detail?: Record<string, unknown>): Promise<Authorization>;
}

function refuse(root: SettingsRoot, message: string): void {
  root.set({ error: message, settingsMessage: { tone: 'error', text: message } });
}

/** The manager's authorisation; a refusal is shown in the panel, a cancelled PIN changes nothing. */
async function authorized(root: SettingsRoot, action: PrivilegedAction, detail?: Record<string, unknown>): Promise<boolean> {
  const outcome = await root.authorize(action, detail);
  if (!outcome.ok && outcome.message) refuse(root, outcome.message);
  return outcome.ok;
}

/**
 * Saves the whole draft and applies it at once: API address, a device set built from it (the old one
 * disconnected), the configuration in force; the panel closes. The root's loops follow the new configuration.
 * A change of where payments, receipts or the ERP's address go (or of the supervisor list) needs the manager's
 * PIN first. A refusal (the manager's, the store's, or an unsettled Payer payment bound to the address, terminal
 * or integrator being changed) leaves everything as it was and is shown in the panel.
 */
export async function saveSettings(root: SettingsRoot, draft: SettingsDraft): Promise<void> {
  const record = root.state().record;
  if (!record) return;
  const layoutProblem = scaleLayoutProblem(scaleLabelLayoutOf(draft, { keepUnusable: true }));
  if (layoutProblem) {
    refuse(root, layoutProblem);
    return;
  }
  const needed = managerAuthorizationFor(record.configuration, draft);
  if (needed && !(await authorized(root, needed.action, { changed: needed.changed }))) return;
  try {
    // The host's store refuses such a save by itself; asking first gives the same answer in every build.
    if (isNativeHost() && changesPayerBinding(record.configuration, draft) && (await payerUnsettled())) {
      throw new Error(PAYER_UNSETTLED_SAVE_MESSAGE);
    }
    await saveTerminalConfiguration(draft);
  } catch (error) {
    root.set({ settingsMessage: { tone: 'error', text: failureMessage(error, SETTINGS_SAVE_FAILURE) } });
    return;
  }
  const { client, devices } = root.state();
  client?.setBaseUrl(draft.apiBaseUrl);
  await new DeviceHub(devices).disconnect().catch(() => {});
  const current = root.state().record ?? record;
  root.set({
    devices: terminalHardware(draft),
    record: { ...current, configuration: draft },
    settingsOpen: false,
    settingsMessage: undefined,
    notice: SETTINGS_SAVED_NOTICE,
  });
  await root.log('INFO', 'settings', 'Configurações locais atualizadas');
}

export const DRAWER_PANEL_ORIGIN = 'Central de dispositivos';

/** The device centre's drawer test: the drawer of the draft opened with the manager's authorisation, and logged. */
export function openDrawerFromPanel(root: SettingsRoot, drawer: CashDrawer): Promise<DrawerOpening> {
  return openDrawerWithManager(
    {
      authorize: (action, detail) => authorized(root, action, detail),
      log: (level, category, message, context) => root.log(level, category, message, context),
    },
    drawer,
    DRAWER_PANEL_ORIGIN,
  );
}

/** Gives up the configured terminal so that the operator picks another one on the setup screen. */
export async function changeTerminal(root: SettingsRoot): Promise<void> {
  const record = root.state().record;
  if (!record) return;
  try {
    const counters = countersOf(await getSyncStatus());
    if (hasUnsyncedEvents(counters)) {
      root.set({ counters });
      refuse(root, CHANGE_TERMINAL_BLOCKED);
      return;
    }
    if (!(await authorized(root, 'CHANGE_TERMINAL', { terminalId: record.configuration.terminalId ?? null }))) return;
    const leave = await root.leaveWorkspace('CHANGE_TERMINAL');
    if (!leave) return;
    await root.loadOrganization();
    // The organisation was read: nothing stops the release now but the sale the operator agreed to lose.
    if (!leave()) return;
    await root.releaseTerminal(root.state().record ?? record, CHANGE_TERMINAL_NOTICE);
  } catch (error) {
    refuse(root, failureMessage(error, CHANGE_TERMINAL_FAILURE));
  }
}

/**
 * The terminal's own exit ("Fechar o TAVRIN PDV"), in the device centre and, in a kiosk, on the screens before
 * the workspace: the manager's PIN when the machine's configuration asks for it (refused, with what to do, when
 * no manager's PIN is known on this terminal), then the workspace's guards as every exit asks them (a payment being finalised or a card not recorded
 * refuses; an open sale is asked about), then the window closes without the host asking the page again.
 */
export async function closeApp(root: SettingsRoot): Promise<void> {
  try {
    const mode = await getWindowMode();
    if (mode.exitRequiresManager) {
      // A PIN no one here can give would only count wrong attempts: the operator is told why and what to do,
      // and the terminal stays open (nobody may close it without the manager the machine asks for).
      if ((await countPinApprovers()).approvers === 0) {
        await root.log('WARN', AUTHORIZATION_CATEGORY, CLOSE_APP_NO_APPROVER_LOG, { action: 'CLOSE_APP' }).catch(() => {});
        refuse(root, CLOSE_APP_NO_APPROVER);
        return;
      }
      if (!(await authorized(root, 'CLOSE_APP'))) return;
    }
    const leave = await root.leaveWorkspace('CLOSE_APP');
    if (!leave || !leave()) return;
    await closeWindow();
  } catch (error) {
    refuse(root, failureMessage(error, CLOSE_APP_FAILURE));
  }
}

/** Opens the panel and reads the latest logs and failed events for it. */
export async function openDiagnostics(root: SettingsRoot): Promise<void> {
  root.set({ settingsOpen: true, settingsMessage: undefined });
  try {
    const [logs, failures] = await Promise.all([listLocalLogs(DIAGNOSTICS_LIMIT), listFailedSyncEvents(DIAGNOSTICS_LIMIT)]);
    root.set({ logs, failures });
  } catch (error) {
    refuse(root, failureMessage(error, DIAGNOSTICS_FAILURE));
  }
}

/**
 * Returns a failed event (or a dead letter that only used up its attempts) to the queue, once the operator's
 * profile allows it and the ERP authorised it; the next sync cycle sends it. A refusal leaves it as it was.
 */
export async function reprocessEvent(root: SettingsRoot, eventId: string): Promise<void> {
  const { snapshot, failures, connectivity, client } = root.state();
  if (!reprocessAllowed(snapshot)) {
    refuse(root, REPROCESS_FORBIDDEN);
    return;
  }
  const event = failures.find((failed) => failed.eventId === eventId);
  if (event && isInvalidEvent(event)) {
    refuse(root, INVALID_EVENT_HINT);
    return;
  }
  if (connectivity !== 'ONLINE' || !client) {
    refuse(root, REPROCESS_NEEDS_SERVER);
    return;
  }
  try {
    await client.authorizeSyncReprocess(eventId);
  } catch (error) {
    refuse(root, failureMessage(error, REPROCESS_REFUSED));
    return;
  }
  try {
    await retrySyncEvent(eventId);
    const [fresh, status] = await Promise.all([listFailedSyncEvents(DIAGNOSTICS_LIMIT), getSyncStatus()]);
    root.set({
      failures: fresh,
      counters: countersOf(status),
      notice: REPROCESS_RELEASED,
      settingsMessage: { tone: 'success', text: REPROCESS_RELEASED },
    });
  } catch (error) {
    refuse(root, failureMessage(error, REPROCESS_FAILURE));
  }
}

/** The reset box's reset: the root's reset as new; a refusal that leaves the panel open is also shown in it. */
export async function resetFromPanel(root: SettingsRoot, reason: string, confirmation: string): Promise<void> {
  await root.resetAsNew(reason, confirmation);
  const { settingsOpen, error } = root.state();
  if (settingsOpen && error) root.set({ settingsMessage: { tone: 'error', text: error } });
}
