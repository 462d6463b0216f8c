// "Central de dispositivos": the terminal's local control centre, drawn over the workspace. Left, the draft
// configuration with the printer and TEF helpers, the change of terminal, the local logout, the terminal's own
// exit (inside the desktop application) and the reset box
// ("Recuperação e reset"); right, the offline synchronisation, the failed events and the local logs.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent, type ReactNode } from 'react';
import type { OfflineSnapshot } from '../api/types';
import { isNativeHost } from '../../bridge/native';
import type { LocalLog, StoredSyncEvent, TerminalConfiguration } from '../../bridge/types';
import type { DeviceHealth } from '../../devices/types';
import { ACTION_LABELS, SUPERVISOR_OPTIONAL_ACTIONS } from '../authorization/managerAuthorization';
import { runCommand } from '../commands/command';
import { TEF_TIMEOUT_LABEL, TEF_TOKEN_LABEL } from '../../devices/tef/checkTefEndpoint';
import { resetConfirmationCode } from '../recovery/recoveryRules';
import { escapeAsking, useModal } from '../modal/useModal';
import type { SyncMetrics } from '../sync/SyncEngine';
import { ScaleLabelSettings } from './ScaleLabelSettings';
import type { QueueCounters } from '../sync/counters';
import {
  cancelResetCommand,
  changeTerminalCommand,
  closeAppCommand,
  confirmResetCommand,
  detectPrinterCommand,
  logoutLocalCommand,
  openResetCommand,
  printTestPageCommand,
  readScaleCommand,
  refreshPrinterQueuesCommand,
  saveSettingsCommand,
  testDrawerCommand,
  testTefCommand,
  type SettingsCommand,
} from './settingsCommands';
import {
  COPIES_RANGE,
  DRAWER_MODES,
  DRAWER_PINS,
  PAPER_WIDTHS,
  PRINTER_MODES,
  SCALE_MODES,
  SCALE_SPEEDS,
  TEF_MODES,
  TEF_TIMEOUT_RANGE,
  UPDATE_CHANNELS,
  batchLine,
  catalogueSize,
  draftOf,
  changeTerminalButton,
  deviceEntry,
  failureDetail,
  failureStatus,
  lastUpdateText,
  logDetail,
  printerChoices,
  queueEntry,
  queueLine,
  reprocessAllowed,
  reprocessButton,
  shownSettings,
  typedNumber,
  type Choice,
  type PanelNotice,
  type SettingsDraft,
  withSupervisorAction,
} from './settingsRules';
import {
  SettingsPanelStore,
  defaultSettingsPorts,
  type SettingsActions,
  type SettingsPorts,
} from './SettingsPanelStore';
import './settings.css';

export interface SettingsPanelProps {
  /** The configuration in force when the panel opened; the draft starts from it. */
  configuration: TerminalConfiguration;
  deviceId: string;
  /** Where the local store lives: shown only among the technical details, for support. */
  databasePath?: string;
  counters: QueueCounters;
  failures: StoredSyncEvent[];
  logs: LocalLog[];
  syncMetrics: SyncMetrics;
  snapshot?: OfflineSnapshot;
  /** The outcome of the last root action started here (refusals, a failed save). */
  message?: PanelNotice;
  /** The health of the device set in force, as the root's last check found it. */
  deviceHealth?: DeviceHealth[];
  actions: SettingsActions;
  onClose(): void;
  ports?: SettingsPorts;
}

// Keys the root still answers while the panel is open (F2 and Escape close it, F9 checks, F11 fullscreen);
// every other key stays inside the panel, so the workspace's shortcuts do not act behind it.
const ROOT_KEYS = new Set(['F2', 'F9', 'F11', 'Escape']);

export function SettingsPanel(props: SettingsPanelProps) {
  const allowed = reprocessAllowed(props.snapshot);
  const inputs = { deviceId: props.deviceId, counters: props.counters, reprocessAllowed: allowed };
  const [store] = useState(
    () => new SettingsPanelStore(props.configuration, inputs, props.actions, props.ports ?? defaultSettingsPorts),
  );
  store.inputs = inputs;
  const state = useSyncExternalStore(store.subscribe, store.getState);
  // Escape asks before it drops settings changed and not saved.
  const panel = useModal<HTMLElement>({
    onEscape: escapeAsking(props.onClose, () => JSON.stringify(store.state.draft) !== JSON.stringify(draftOf(props.configuration))),
    initialFocus: (root) => root,
  });

  useEffect(() => {
    store.open();
  }, [store]);

  const keepKeys = (event: KeyboardEvent) => {
    if (!ROOT_KEYS.has(event.key)) event.stopPropagation();
  };

  return (
    <div
      className="settings-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) props.onClose();
      }}
      onKeyDown={keepKeys}
    >
      <section className="settings-panel" role="dialog" aria-label="Central de dispositivos" tabIndex={-1} ref={panel}>
        <header className="settings-header">
          <div>
            <span className="eyebrow">Configuração local</span>
            <h2>Central de dispositivos</h2>
          </div>
          <button type="button" className="secondary" onClick={props.onClose}>
            Esc · Fechar
          </button>
        </header>
        {props.message && <Notice notice={props.message} className="settings-message" />}
        <div className="settings-content">
          <SettingsSection store={store} draft={state.draft} />
          <DiagnosticsSection store={store} {...props} reprocessAllowed={allowed} />
        </div>
      </section>
    </div>
  );
}

function Notice({ notice, className }: { notice: PanelNotice; className: string }) {
  return (
    <p className={`${className} ${notice.tone}`} role={notice.tone === 'error' ? 'alert' : 'status'}>
      {notice.text}
    </p>
  );
}

function CommandButton(props: {
  store: SettingsPanelStore;
  command: SettingsCommand;
  className?: string;
  busy?: boolean;
  busyLabel?: string;
  title?: string;
}) {
  const { store, command } = props;
  const enabled = command.enabled ? command.enabled(store) : true;
  return (
    <button
      type="button"
      className={props.className}
      disabled={!enabled}
      title={props.title}
      onClick={() => runCommand(command, store)}
    >
      {props.busy && props.busyLabel ? props.busyLabel : command.label}
    </button>
  );
}

function Select<V extends string | number>(props: {
  label: string;
  value: V;
  choices: readonly Choice<V>[];
  onChange(value: V): void;
}) {
  const numeric = typeof props.value === 'number';
  return (
    <label>
      {props.label}
      <select
        value={String(props.value)}
        onChange={(event) => props.onChange((numeric ? Number(event.target.value) : event.target.value) as V)}
      >
        {props.choices.map((choice) => (
          <option key={String(choice.value)} value={String(choice.value)}>
            {choice.label}
          </option>
        ))}
      </select>
    </label>
  );
}

function Check(props: { label: string; checked: boolean; onChange(checked: boolean): void }) {
  return (
    <label className="settings-check">
      <input type="checkbox" checked={props.checked} onChange={(event) => props.onChange(event.target.checked)} />
      {props.label}
    </label>
  );
}

function Field(props: {
  label: string;
  value: string;
  type?: 'text' | 'password';
  placeholder?: string;
  onChange(value: string): void;
}) {
  return (
    <label>
      {props.label}
      <input
        type={props.type ?? 'text'}
        value={props.value}
        placeholder={props.placeholder}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </label>
  );
}

function NumberField(props: { label: string; value: number; min: number; max: number; onChange(value: number): void }) {
  return (
    <label>
      {props.label}
      <input
        type="number"
        min={props.min}
        max={props.max}
        value={props.value}
        onChange={(event) => props.onChange(typedNumber(event.target.value))}
      />
    </label>
  );
}

function Heading({ eyebrow, title, children }: { eyebrow: string; title: string; children?: ReactNode }) {
  return (
    <div className="device-section-heading">
      <div>
        <span className="eyebrow">{eyebrow}</span>
        <h3>{title}</h3>
      </div>
      {children}
    </div>
  );
}

function SettingsSection({ store, draft }: { store: SettingsPanelStore; draft: SettingsDraft }) {
  const state = store.state;
  const shown = shownSettings(draft);
  const edit = <K extends keyof SettingsDraft>(key: K) => (value: SettingsDraft[K]) => store.edit(key, value);
  const terminalChange = changeTerminalButton(store.inputs.counters);
  const code = resetConfirmationCode(store.inputs.deviceId);

  return (
    <section className="settings-section">
      <h3>Conectividade e experiência</h3>
      <Field label="URL da API" value={draft.apiBaseUrl ?? ''} onChange={edit('apiBaseUrl')} />
      <Select label="Canal de atualização" value={draft.updateChannel} choices={UPDATE_CHANNELS} onChange={edit('updateChannel')} />
      <Check label="Interface touch" checked={Boolean(draft.touchMode)} onChange={edit('touchMode')} />
      <Check label="Abrir em tela cheia" checked={Boolean(draft.autoFullscreen)} onChange={edit('autoFullscreen')} />
      <Check label="Simuladores de hardware" checked={Boolean(draft.simulatorMode)} onChange={edit('simulatorMode')} />

      <div className="device-setup-assistant">
        <span className="eyebrow">Instalação assistida</span>
        <strong>Configurar a impressora em um clique</strong>
        <p>O TAVRIN localiza a fila física pronta no Windows e evita selecionar PDF, fax ou uma impressora offline.</p>
        <CommandButton store={store} command={detectPrinterCommand} busy={state.readingQueues} busyLabel="Detectando…" />
      </div>

      <Heading eyebrow="Cupons e documentos fiscais" title="Impressora">
        <CommandButton
          store={store}
          command={refreshPrinterQueuesCommand}
          className="small-button"
          busy={state.readingQueues}
          busyLabel="Atualizando…"
        />
      </Heading>
      <Select label="Modo da impressora" value={shown.printerMode} choices={PRINTER_MODES} onChange={edit('printerMode')} />
      {shown.printerMode === 'SYSTEM' && (
        <>
          <Select<string>
            label="Impressora"
            value={shown.printerName}
            choices={printerChoices(state.queues, shown.printerName)}
            onChange={edit('printerName')}
          />
          <div className="printer-diagnostics">
            {state.queues.length ? (
              state.queues.map((queue) => {
                const entry = queueEntry(queue);
                return (
                  <div key={queue.name} className={`printer-queue ${entry.className}`}>
                    <div>
                      <strong>{queue.name}</strong>
                      <small>{entry.detail}</small>
                    </div>
                    <span>{entry.state}</span>
                  </div>
                );
              })
            ) : (
              <p className="device-empty-state">Nenhuma fila de impressão detectada.</p>
            )}
          </div>
          <Select label="Largura do papel" value={shown.printerWidth} choices={PAPER_WIDTHS} onChange={edit('printerWidth')} />
        </>
      )}
      <Check
        label="Imprimir comprovante gerencial ao concluir venda sem nota"
        checked={shown.autoPrintNonFiscal}
        onChange={edit('autoPrintNonFiscal')}
      />
      <Check
        label="Imprimir documento fiscal quando a NFC-e for autorizada"
        checked={shown.autoPrintFiscal}
        onChange={edit('autoPrintFiscal')}
      />
      <NumberField label="Cópias" value={shown.printCopies} {...COPIES_RANGE} onChange={edit('printCopies')} />
      <CommandButton store={store} command={printTestPageCommand} busy={state.printing} busyLabel="Testando impressora…" />
      {state.printerNotice && <Notice notice={state.printerNotice} className="hardware-notice" />}

      <Heading eyebrow="Pagamento integrado" title="TEF" />
      <Select label="Modo do TEF" value={shown.tefMode} choices={TEF_MODES} onChange={edit('tefMode')} />
      {shown.tefMode === 'PAYER' && (
        <>
          <div className="tef-requirement">
            <strong>Checkout Payer instalado neste computador Windows</strong>
            <p>
              Abra o Payer, faça login e confirme a ativação da Cielo e do pinpad. O teste abaixo consulta a API sem
              fazer cobrança.
            </p>
            <small>
              Crédito à vista ou débito, um pagamento Payer por venda (pode combinar com dinheiro). Parcelamento, estorno
              e comprovantes TEF ficam no Checkout Payer nesta versão. A validação física/homologação com o fornecedor
              continua necessária.
            </small>
          </div>
          <Field label="Endereço local da Payer" value={shown.tefEndpoint} onChange={edit('tefEndpoint')} />
        </>
      )}
      {shown.tefMode === 'LOCAL_REST' && (
        <>
          <div className="tef-requirement">
            <strong>O instalador do TEF e o conector são componentes diferentes.</strong>
            <p>
              O TAVRIN precisa do endereço local fornecido pelo integrador homologado. O diagnóstico usa comunicação
              nativa para não depender de permissões do navegador.
            </p>
            <small>
              Contrato esperado: diagnóstico, autorização e cancelamento. Dados do cartão continuam somente no pinpad e no
              integrador.
            </small>
          </div>
          <Field
            label="Endereço do integrador"
            value={shown.tefEndpoint}
            placeholder="http://127.0.0.1:9090"
            onChange={edit('tefEndpoint')}
          />
          <Field label="Código do estabelecimento" value={shown.tefMerchantId} onChange={edit('tefMerchantId')} />
          <Field label={TEF_TOKEN_LABEL} type="password" value={shown.tefToken} onChange={edit('tefToken')} />
          <NumberField
            label={TEF_TIMEOUT_LABEL}
            value={shown.tefTimeoutSeconds}
            {...TEF_TIMEOUT_RANGE}
            onChange={edit('tefTimeoutSeconds')}
          />
        </>
      )}
      {shown.tefMode !== 'DISABLED' && (
        <>
          <CommandButton store={store} command={testTefCommand} busy={state.testingTef} busyLabel="Testando comunicação…" />
          {state.tefNotice && <Notice notice={state.tefNotice} className="hardware-notice" />}
        </>
      )}

      <Heading eyebrow="Periféricos do caixa" title="Gaveta e balança" />
      <Select<string> label="Gaveta" value={shown.drawerMode} choices={DRAWER_MODES} onChange={edit('drawerMode')} />
      {shown.drawerMode === 'PRINTER' && (
        <>
          <p className="device-hint">
            A gaveta ligada à impressora térmica abre pelo pulso que a impressora instalada recebe.
          </p>
          <Select<number> label="Pino da gaveta" value={shown.drawerPin} choices={DRAWER_PINS} onChange={edit('drawerPin')} />
          <CommandButton store={store} command={testDrawerCommand} busy={state.testingDrawer} busyLabel="Abrindo a gaveta…" />
          {state.drawerNotice && <Notice notice={state.drawerNotice} className="hardware-notice drawer-notice" />}
        </>
      )}
      <Select<string> label="Balança" value={shown.scaleMode} choices={SCALE_MODES} onChange={edit('scaleMode')} />
      {shown.scaleMode === 'SERIAL' && (
        <>
          <Field
            label="Porta da balança"
            value={shown.scaleDevicePath}
            placeholder="/dev/ttyUSB0"
            onChange={edit('scaleDevicePath')}
          />
          <Select<number>
            label="Velocidade da balança"
            value={shown.scaleBaudRate}
            choices={SCALE_SPEEDS}
            onChange={edit('scaleBaudRate')}
          />
          <CommandButton store={store} command={readScaleCommand} busy={state.readingScale} busyLabel="Lendo a balança…" />
          {state.scaleNotice && <Notice notice={state.scaleNotice} className="hardware-notice scale-notice" />}
        </>
      )}
      <p className="device-hint">O display do cliente é sempre o simulado.</p>

      <Heading eyebrow="Produtos pesados" title="Etiquetas da balança" />
      <ScaleLabelSettings
        draft={draft}
        onChange={(fields) => {
          for (const [key, value] of Object.entries(fields)) store.edit(key as keyof SettingsDraft, value);
        }}
      />

      <Heading eyebrow="Autorização do gestor" title="Supervisor" />
      <p className="supervisor-hint">Pedir também o PIN do gestor para:</p>
      {SUPERVISOR_OPTIONAL_ACTIONS.map((action) => (
        <Check
          key={action}
          label={ACTION_LABELS[action]}
          checked={(draft.supervisorActions ?? []).includes(action)}
          onChange={(required) => store.edit('supervisorActions', withSupervisorAction(draft, action, required).supervisorActions)}
        />
      ))}

      <CommandButton store={store} command={saveSettingsCommand} className="save-settings" />
      <CommandButton
        store={store}
        command={changeTerminalCommand}
        className="change-terminal-button"
        title={terminalChange.hint}
      />
      <CommandButton store={store} command={logoutLocalCommand} className="logout-button" />
      {isNativeHost() && <CommandButton store={store} command={closeAppCommand} className="close-app-button" />}

      <div className="reset-terminal-box">
        <strong>Recuperação e reset</strong>
        <p>
          Use somente quando as operações do terminal anterior não devem mais ser enviadas. Elas serão preservadas em um
          arquivo interno auditável.
        </p>
        {state.resetOpen ? (
          <>
            <label>
              Motivo obrigatório
              <input
                value={state.resetReason}
                placeholder="Ex.: máquina usada somente para homologação"
                onChange={(event) => store.typeResetReason(event.target.value)}
              />
            </label>
            <label>
              Digite {code}
              <input
                value={state.resetConfirmation}
                autoComplete="off"
                onChange={(event) => store.typeResetConfirmation(event.target.value)}
              />
            </label>
            <div className="reset-actions">
              <CommandButton store={store} command={cancelResetCommand} className="secondary" />
              <CommandButton
                store={store}
                command={confirmResetCommand}
                className="danger-button"
                busy={state.resetting}
                busyLabel="Resetando…"
              />
            </div>
          </>
        ) : (
          <CommandButton store={store} command={openResetCommand} className="danger-outline-button" />
        )}
      </div>
    </section>
  );
}

function DiagnosticsSection(props: SettingsPanelProps & { store: SettingsPanelStore; reprocessAllowed: boolean }) {
  const { store, counters, failures, logs, syncMetrics, snapshot } = props;
  return (
    <section className="log-view">
      <h3>Dispositivos</h3>
      {props.deviceHealth?.length ? (
        <ul className="device-health">
          {props.deviceHealth.map((health) => {
            const entry = deviceEntry(health);
            return (
              <li key={health.kind} className={`device-health-entry ${entry.className}`}>
                <strong>{entry.name}</strong>
                <span>{entry.state}</span>
                {entry.detail && <small>{entry.detail}</small>}
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="device-empty-state">Verificando os dispositivos…</p>
      )}
      <h3>Sincronização offline</h3>
      <p>{queueLine(counters)}</p>
      <p>
        <strong>{catalogueSize(snapshot)}</strong> produtos no catálogo offline
      </p>
      <p>Última atualização: {lastUpdateText(snapshot)}</p>
      <p>{batchLine(syncMetrics)}</p>
      {failures.length > 0 && (
        <ul className="sync-failures">
          {failures.map((event) => {
            const button = reprocessButton(event, props.reprocessAllowed);
            return (
              <li key={event.eventId} className="sync-failure">
                <span className={`sync-status ${String(event.status).toLowerCase()}`}>{failureStatus(event)}</span>
                <strong>{event.eventType}</strong>
                <small>{failureDetail(event)}</small>
                <button
                  type="button"
                  className="small-button"
                  title={button.hint}
                  disabled={!store.canReprocess(event)}
                  onClick={() => void store.reprocess(event)}
                >
                  Reprocessar
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <h3>Detalhes técnicos (para o suporte)</h3>
      <dl className="technical-details">
        <div><dt>Dispositivo</dt><dd>{props.deviceId}</dd></div>
        {props.databasePath && <div><dt>Arquivo do banco local</dt><dd>{props.databasePath}</dd></div>}
      </dl>
      <h3>Logs locais</h3>
      {logs.length === 0 ? (
        <p className="device-empty-state">Nenhum log registrado.</p>
      ) : (
        <ul className="local-logs">
          {logs.map((log) => (
            <li key={log.id} className={`local-log ${log.level.toLowerCase()}`}>
              <span className="log-level">{log.level}</span>
              <strong>{log.message}</strong>
              <small>{logDetail(log)}</small>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
