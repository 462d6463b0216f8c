// Rules of the device centre ("Central de dispositivos"): the draft configuration and what each choice changes
// with it, the lists it offers, the printer and TEF notices, the diagnostics lines and which failed events may
// be sent again. The panel renders these; nothing here touches the store, the ERP or a device.
import type { OfflineSnapshot } from '../api/types';
import type { LocalLog, StoredSyncEvent, SystemPrinterDetails, TerminalConfiguration } from '../../bridge/types';
import { statusLabel } from '../root/statusLabel';
import type { SyncMetrics } from '../sync/SyncEngine';
import { hasUnsyncedEvents, type QueueCounters } from '../sync/counters';
import { canResetAsNew } from '../recovery/recoveryRules';
import type { PrivilegedAction } from '../authorization/managerAuthorization';
import { chooseAutomaticPrinter, DEFAULT_PRINTER_MARKER } from '../../devices/printer/resolveQueue';
import { SCALE_BAUD_RATES, SCALE_DEFAULT_BAUD } from '../../devices/scale/SerialScale';
import type { DeviceHealth, DeviceStatus, PrintableDocument, WeightReading } from '../../devices/types';

/** A hardware notice of the panel (printer, TEF) or the outcome of a root action shown in it. */
export interface PanelNotice {
  tone: 'info' | 'success' | 'error';
  text: string;
}

const info = (text: string): PanelNotice => ({ tone: 'info', text });
const success = (text: string): PanelNotice => ({ tone: 'success', text });
const failure = (text: string): PanelNotice => ({ tone: 'error', text });

// Draft

/** What the panel edits: a copy of the configuration in force; nothing is stored until it is saved. */
export type SettingsDraft = TerminalConfiguration;

export const PAYER_DEFAULT_ENDPOINT = 'http://127.0.0.1:6060';
export const PAYER_TIMEOUT_SECONDS = 180;

export function draftOf(configuration: TerminalConfiguration): SettingsDraft {
  return { ...configuration };
}

/**
 * The draft after one field changed. Choosing the Payer as TEF mode also points the endpoint at the local
 * Payer, allows it 180 s and drops the local integrator's token and merchant code (they are not restored by
 * switching back); every other change touches only its own field.
 */
export function withSetting<K extends keyof SettingsDraft>(
  draft: SettingsDraft,
  key: K,
  value: SettingsDraft[K],
): SettingsDraft {
  const next: SettingsDraft = { ...draft, [key]: value };
  if (key === 'tefMode' && value === 'PAYER') {
    next.tefEndpoint = PAYER_DEFAULT_ENDPOINT;
    next.tefTimeoutSeconds = PAYER_TIMEOUT_SECONDS;
    delete next.tefToken;
    delete next.tefMerchantId;
  }
  return next;
}

/** The number a number field stores: the number typed; an emptied (or unreadable) field stores 0. */
export function typedNumber(text: string): number {
  const value = Number(text.trim() === '' ? 0 : text);
  return Number.isFinite(value) ? value : 0;
}

const DRAWER_KEYS: readonly (keyof SettingsDraft)[] = ['drawerMode', 'drawerPin', 'printerName', 'printerMode'];
const SCALE_KEYS: readonly (keyof SettingsDraft)[] = ['scaleMode', 'scaleDevicePath', 'scaleBaudRate'];

/**
 * Which notice a change of the draft clears: the TEF one for the TEF mode, the printer one for the printer choice,
 * the drawer one for the drawer's settings or its printer, the scale one for the scale's settings.
 */
export function noticesClearedBy(
  key: keyof SettingsDraft,
): { printer: boolean; tef: boolean; drawer: boolean; scale: boolean } {
  return {
    printer: key === 'printerName' || key === 'printerMode',
    tef: key === 'tefMode',
    drawer: DRAWER_KEYS.includes(key),
    scale: SCALE_KEYS.includes(key),
  };
}

// What each control shows when the configuration has no value

export interface ShownSettings {
  printerMode: string;
  printerName: string;
  printerWidth: number;
  autoPrintNonFiscal: boolean;
  autoPrintFiscal: boolean;
  printCopies: number;
  tefMode: string;
  tefEndpoint: string;
  tefMerchantId: string;
  tefToken: string;
  tefTimeoutSeconds: number;
  drawerMode: string;
  drawerPin: number;
  scaleMode: string;
  scaleDevicePath: string;
  scaleBaudRate: number;
}

export function shownSettings(draft: SettingsDraft): ShownSettings {
  const tefMode = draft.tefMode || 'DISABLED';
  return {
    printerMode: draft.printerMode || 'SIMULATED',
    printerName: draft.printerName ?? '',
    printerWidth: draft.printerWidth ?? 80,
    autoPrintNonFiscal: draft.autoPrintNonFiscal ?? true,
    autoPrintFiscal: draft.autoPrintFiscal ?? true,
    printCopies: draft.printCopies ?? 1,
    tefMode,
    tefEndpoint: draft.tefEndpoint ?? (tefMode === 'PAYER' ? PAYER_DEFAULT_ENDPOINT : ''),
    tefMerchantId: draft.tefMerchantId ?? '',
    tefToken: draft.tefToken ?? '',
    tefTimeoutSeconds: draft.tefTimeoutSeconds ?? 45,
    drawerMode: draft.drawerMode || 'SIMULATED',
    drawerPin: draft.drawerPin ?? 2,
    scaleMode: draft.scaleMode || 'SIMULATED',
    scaleDevicePath: draft.scaleDevicePath ?? '',
    scaleBaudRate: draft.scaleBaudRate ?? SCALE_DEFAULT_BAUD,
  };
}

// Lists offered

export interface Choice<V extends string | number = string> {
  value: V;
  label: string;
}

export const UPDATE_CHANNELS: readonly Choice[] = [
  { value: 'stable', label: 'Estável' },
  { value: 'beta', label: 'Beta' },
];

export const PRINTER_MODES: readonly Choice[] = [
  { value: 'DISABLED', label: 'Desativada' },
  { value: 'SIMULATED', label: 'Simulada (homologação)' },
  { value: 'SYSTEM', label: 'Impressora instalada' },
];

export const PAPER_WIDTHS: readonly Choice<number>[] = [
  { value: 58, label: '58 mm' },
  { value: 80, label: '80 mm' },
];

export const TEF_MODES: readonly Choice[] = [
  { value: 'DISABLED', label: 'Desativado' },
  { value: 'SIMULATED', label: 'Simulado (homologação)' },
  { value: 'LOCAL_REST', label: 'Integrador local' },
  { value: 'PAYER', label: 'Checkout Payer · Cielo / outras adquirentes' },
];

export const DRAWER_MODES: readonly Choice[] = [
  { value: 'SIMULATED', label: 'simulada' },
  { value: 'PRINTER', label: 'pela impressora' },
];

export const DRAWER_PINS: readonly Choice<number>[] = [
  { value: 2, label: 'Pino 2 (padrão)' },
  { value: 5, label: 'Pino 5' },
];

export const SCALE_MODES: readonly Choice[] = [
  { value: 'SIMULATED', label: 'simulada' },
  { value: 'SERIAL', label: 'serial' },
];

export const SCALE_SPEEDS: readonly Choice<number>[] = SCALE_BAUD_RATES.map((baud) => ({ value: baud, label: `${baud} bps` }));

export const COPIES_RANGE = { min: 1, max: 3 } as const;
export const TEF_TIMEOUT_RANGE = { min: 5, max: 180 } as const;

/**
 * The "Impressora" list: none, the system default, then every queue (the default one marked). A configured
 * name that no queue carries any more is kept as a last entry, so the list never shows another printer than
 * the one the draft holds.
 */
export function printerChoices(queues: readonly SystemPrinterDetails[], current: string): Choice[] {
  const choices: Choice[] = [
    { value: '', label: 'Selecione' },
    { value: DEFAULT_PRINTER_MARKER, label: 'Impressora padrão do Windows' },
    ...queues.map((queue) => ({ value: queue.name, label: queue.isDefault ? `${queue.name} · padrão` : queue.name })),
  ];
  if (current && !choices.some((choice) => choice.value === current)) choices.push({ value: current, label: current });
  return choices;
}

/** One entry of the queue list (`printer-diagnostics`). */
export function queueEntry(queue: SystemPrinterDetails): { className: 'ready' | 'offline'; detail: string; state: string } {
  return {
    className: queue.offline ? 'offline' : 'ready',
    detail: `${queue.driverName || 'Driver do Windows'} · ${queue.portName || 'porta padrão'}`,
    state: queue.offline ? 'Offline' : queue.isDefault ? 'Pronta · padrão' : queue.status,
  };
}

// Printer notices

export const QUEUES_READ_FAILURE = 'Falha ao listar impressoras';
export const NO_QUEUES_NOTICE =
  'Nenhuma impressora foi encontrada. Instale o driver, confirme que ela aparece em Impressoras e scanners do '
  + 'Windows e tente novamente.';
export const DETECTING_NOTICE = 'Consultando as filas de impressão do Windows…';
export const ONLY_UNUSABLE_QUEUES =
  'As filas encontradas estão offline ou são impressoras virtuais. Ligue a impressora térmica, corrija o driver no '
  + 'Windows e tente novamente.';
export const NO_SYSTEM_PRINTER = 'O Windows não encontrou uma impressora. Instale primeiro o driver do fabricante.';
export const DETECTION_FAILURE = 'Falha ao configurar a impressora';
export const TEST_NEEDS_SYSTEM_PRINTER = 'Escolha Impressora instalada ou use a configuração automática antes do teste.';
export const TEST_PAGE_SENDING = 'Validando o driver e enviando a página de teste…';
export const PRINTER_NOT_READY = 'A impressora não está pronta no Windows.';
export const TEST_PAGE_FAILURE = 'Falha na impressão';

/** The notice after the queues were read for the list. */
export function queuesNotice(queues: readonly SystemPrinterDetails[]): PanelNotice {
  return queues.length
    ? info(`${queues.length} fila(s) encontrada(s) no Windows. Selecione uma ou use a configuração automática.`)
    : failure(NO_QUEUES_NOTICE);
}

/**
 * Automatic detection over the queues just read: the draft with the chosen printer (simulators off, system
 * mode, width kept or 80) and a success notice naming the queue, or only an error notice and no draft.
 */
export function detectionOutcome(
  queues: readonly SystemPrinterDetails[],
  draft: SettingsDraft,
): { draft?: SettingsDraft; notice: PanelNotice } {
  const choice = chooseAutomaticPrinter(queues);
  if (choice === null) return { notice: failure(queues.length ? ONLY_UNUSABLE_QUEUES : NO_SYSTEM_PRINTER) };
  const name = choice === DEFAULT_PRINTER_MARKER
    ? queues.find((queue) => queue.isDefault)?.name ?? 'Impressora padrão'
    : choice;
  return {
    draft: {
      ...draft,
      simulatorMode: false,
      printerMode: 'SYSTEM',
      printerName: choice,
      printerWidth: draft.printerWidth ?? 80,
    },
    notice: success(`${name} selecionada. Agora imprima a página de teste e salve as configurações.`),
  };
}

export const TEST_PAGE_TITLE = 'TAVRIN · TESTE DE IMPRESSÃO';

export function testPageDocument(now: Date): PrintableDocument {
  return {
    title: TEST_PAGE_TITLE,
    lines: [
      { text: dateTimeText(now), align: 'CENTER' },
      { text: 'Impressora configurada com sucesso.', align: 'CENTER' },
    ],
    cut: true,
  };
}

export function testPageSentNotice(printerName: string): PanelNotice {
  return success(`Página de teste enviada para ${printerName}. Se o papel saiu corretamente, salve as configurações.`);
}

// TEF notices

export const TEF_CHECKING_NOTICE = 'Verificando somente a comunicação. Nenhuma cobrança será iniciada…';
export const TEF_TEST_FAILURE = 'Falha ao testar o TEF';

/** The TEF test's verdict on the health report of the draft's TEF. */
export function tefTestNotice(health: Pick<DeviceHealth, 'name' | 'status' | 'message'>): PanelNotice {
  return health.status === 'READY' || health.status === 'SIMULATED'
    ? success(`${health.name}: ${health.message || 'comunicação disponível.'}`)
    : failure(`${health.name}: ${health.message || 'integração indisponível.'}`);
}

// Drawer and scale notices

export const DRAWER_TESTING_NOTICE = 'Enviando o pulso da gaveta pela impressora…';
export const DRAWER_TEST_FAILURE = 'Falha ao abrir a gaveta';
export const SCALE_READING_NOTICE = 'Lendo o peso da balança…';
export const SCALE_READ_FAILURE = 'Falha ao ler a balança';

export function drawerOpenedNotice(health: Pick<DeviceHealth, 'message'>): PanelNotice {
  return success(`Gaveta aberta. ${health.message ?? ''}`.trim());
}

const kilograms = new Intl.NumberFormat('pt-BR', { minimumFractionDigits: 3, maximumFractionDigits: 3 });

/** The weight as the operator reads it: "1,234 kg". */
export function weightText(reading: Pick<WeightReading, 'value' | 'unit'>): string {
  return `${kilograms.format(reading.value)} ${reading.unit}`;
}

export function scaleReadNotice(reading: Pick<WeightReading, 'value' | 'unit'>): PanelNotice {
  return success(`Peso lido: ${weightText(reading)}`);
}

// Device health

const DEVICE_STATUS_LABELS: Readonly<Record<DeviceStatus, string>> = {
  READY: 'Pronto',
  DISCONNECTED: 'Desconectado',
  SIMULATED: 'Simulado',
  NOT_CONFIGURED: 'Não configurado',
  ERROR: 'Erro',
};

/** One line of the device list: the member's name, its state in words, and its message when it gives one. */
export function deviceEntry(health: DeviceHealth): { className: string; name: string; state: string; detail: string } {
  return {
    className: health.status.toLowerCase().replace('_', '-'),
    name: health.name,
    state: DEVICE_STATUS_LABELS[health.status] ?? health.status,
    detail: health.message ?? '',
  };
}

// Terminal change and reset box

export const CHANGE_TERMINAL_CONFIRMATION =
  'Deseja selecionar novamente a empresa, a unidade e o terminal deste dispositivo?';

export function changeTerminalButton(counters: QueueCounters): { enabled: boolean; hint: string } {
  return hasUnsyncedEvents(counters)
    ? { enabled: false, hint: 'Resolva as sincronizações pendentes antes de trocar o terminal' }
    : { enabled: true, hint: 'Selecionar novamente o contexto operacional' };
}

/** The reset box's confirmation: like the recovery screen's, except that being offline does not disable it. */
export function canConfirmReset(input: { busy: boolean; reason: string; confirmation: string; deviceId: string }): boolean {
  return canResetAsNew({ ...input, online: true });
}

// Diagnostics

export const REPROCESS_PERMISSION = 'sync.reprocess';
export const MAX_ATTEMPTS_CODE = 'MAX_ATTEMPTS';
export const INVALID_EVENT_HINT = 'Evento inválido preservado para diagnóstico';

export function reprocessAllowed(snapshot: OfflineSnapshot | undefined): boolean {
  return Array.isArray(snapshot?.permissions) && snapshot.permissions.includes(REPROCESS_PERMISSION);
}

/**
 * A dead letter refused by the ERP is an invalid event and stays as it is. One that only used up its attempts
 * ("MAX_ATTEMPTS": a valid event that met ten transient failures) may be sent again like a failed event.
 */
export function isInvalidEvent(event: Pick<StoredSyncEvent, 'status' | 'conflictCode'>): boolean {
  return event.status === 'DEAD_LETTER' && event.conflictCode !== MAX_ATTEMPTS_CODE;
}

export function reprocessButton(
  event: Pick<StoredSyncEvent, 'status' | 'conflictCode'>,
  allowed: boolean,
): { enabled: boolean; hint: string } {
  if (isInvalidEvent(event)) return { enabled: false, hint: INVALID_EVENT_HINT };
  return allowed
    ? { enabled: true, hint: 'Tentar novamente' }
    : { enabled: false, hint: `Permissão ${REPROCESS_PERMISSION} necessária` };
}

export function failureDetail(event: Pick<StoredSyncEvent, 'sequence' | 'conflictCode' | 'lastError'>): string {
  return `#${event.sequence} · ${event.conflictCode || event.lastError || 'falha'}`;
}

export function failureStatus(event: Pick<StoredSyncEvent, 'status'>): string {
  return statusLabel(event.status);
}

export function queueLine(counters: QueueCounters): string {
  return `${counters.pending} pendentes · ${counters.failed} falhas · ${counters.deadLetter} em falha definitiva`;
}

const integer = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 0 });

/** The number of products in the offline snapshot, grouped the pt-BR way (0 without a snapshot). */
export function catalogueSize(snapshot: OfflineSnapshot | undefined): string {
  return integer.format(Array.isArray(snapshot?.products) ? snapshot.products.length : 0);
}

export function lastUpdateText(snapshot: OfflineSnapshot | undefined): string {
  return snapshot?.generatedAt ? storeTimeText(snapshot.generatedAt) : 'ainda não sincronizado';
}

export function batchLine(metrics: Pick<SyncMetrics, 'running' | 'sent' | 'applied'>): string {
  return `Envio ao ERP: ${metrics.running ? 'enviando agora' : 'em espera'} · enviados ${metrics.sent} · aplicados ${metrics.applied}`;
}

export function logDetail(log: Pick<LocalLog, 'category' | 'createdAt'>): string {
  return `${statusLabel(log.category)} · ${storeTimeText(log.createdAt)}`;
}

// Times

const dateTime = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'medium' });

export function dateTimeText(date: Date): string {
  return dateTime.format(date);
}

/**
 * A stored time as pt-BR local date and time. The native store stamps rows with SQLite's CURRENT_TIMESTAMP
 * ("2026-03-01 12:30:00", UTC without a zone); ISO 8601 texts keep their own zone. Unreadable text is shown as is.
 */
export function storeTimeText(text: string): string {
  const sqlite = /^(\d{4}-\d{2}-\d{2}) (\d{2}:\d{2}:\d{2}(?:\.\d+)?)$/.exec(text);
  const time = Date.parse(sqlite ? `${sqlite[1]}T${sqlite[2]}Z` : text);
  return Number.isNaN(time) ? text : dateTime.format(new Date(time));
}

// The store's guard on an unsettled Payer payment

export const PAYER_GUARDED_KEYS = [
  'apiBaseUrl', 'companyId', 'businessUnitId', 'terminalId', 'tefMode', 'tefEndpoint',
] as const satisfies readonly (keyof TerminalConfiguration)[];

export const PAYER_UNSETTLED_SAVE_MESSAGE = 'Concilie o pagamento Payer antes de trocar a empresa, terminal ou integrador';

/** Whether saving `next` over `current` changes what an unsettled Payer payment is bound to. */
export function changesPayerBinding(current: TerminalConfiguration, next: TerminalConfiguration): boolean {
  return PAYER_GUARDED_KEYS.some((key) => (current[key] ?? null) !== (next[key] ?? null));
}

// What a cashier may not change alone

/**
 * Settings whose change needs a manager: where payments, receipts and the ERP's address go, what opens the cash
 * drawer and where weights (which price items) come from.
 */
export const MANAGER_GUARDED_KEYS = [
  'apiBaseUrl', 'simulatorMode', 'printerMode', 'printerName', 'tefMode', 'tefEndpoint', 'tefMerchantId', 'tefToken',
  'drawerMode', 'drawerPin', 'scaleMode', 'scaleDevicePath', 'scaleBaudRate',
  'scaleLabelCodeLength', 'scaleLabelValueKind', 'scaleLabelValueLength', 'scaleLabelValueDecimals',
] as const satisfies readonly (keyof TerminalConfiguration)[];

function supervisorList(configuration: TerminalConfiguration): string {
  return [...new Set(configuration.supervisorActions ?? [])].sort().join(',');
}

/**
 * The manager's authorisation saving `next` over `current` needs, with the settings that changed: the device
 * settings above, or the supervisor list; null when the save changes neither.
 */
export function managerAuthorizationFor(
  current: TerminalConfiguration,
  next: TerminalConfiguration,
): { action: PrivilegedAction; changed: string[] } | null {
  const changed: string[] = MANAGER_GUARDED_KEYS.filter((key) => (current[key] ?? null) !== (next[key] ?? null));
  const supervisorChanged = supervisorList(current) !== supervisorList(next);
  if (supervisorChanged) changed.push('supervisorActions');
  if (!changed.length) return null;
  return { action: changed.length === 1 && supervisorChanged ? 'SUPERVISOR_SETTINGS' : 'DEVICE_SETTINGS', changed };
}

/** The draft with a supervisor-optional action switched on or off (kept in a fixed order). */
export function withSupervisorAction(draft: SettingsDraft, action: string, required: boolean): SettingsDraft {
  const others = (draft.supervisorActions ?? []).filter((existing) => existing !== action);
  return { ...draft, supervisorActions: required ? [...others, action].sort() : others };
}
