// The device centre's buttons as commands: the panel's buttons and the tests run these same objects. None has
// a key of its own (Escape, which closes the panel, is the root's). Reprocessing takes the event it acts on and
// is the store's `reprocess`.
import { type Command } from '../commands/command';
import { changeTerminalButton } from './settingsRules';
import type { SettingsPanelStore } from './SettingsPanelStore';

export type SettingsCommand = Command<SettingsPanelStore>;

export const detectPrinterCommand: SettingsCommand = {
  name: 'detectPrinter',
  label: 'Detectar e configurar',
  enabled: (panel) => !panel.state.readingQueues,
  perform: (panel) => panel.detectPrinter(),
};

/** Stays enabled while queues are read; it shares the reading flag with the detection. */
export const refreshPrinterQueuesCommand: SettingsCommand = {
  name: 'refreshPrinterQueues',
  label: 'Atualizar filas',
  perform: (panel) => panel.refreshPrinterQueues(),
};

export const printTestPageCommand: SettingsCommand = {
  name: 'printTestPage',
  label: 'Imprimir página de teste',
  enabled: (panel) => !panel.state.printing,
  perform: (panel) => panel.printTestPage(),
};

export const testTefCommand: SettingsCommand = {
  name: 'testTef',
  label: 'Testar comunicação TEF',
  enabled: (panel) => !panel.state.testingTef && (panel.state.draft.tefMode || 'DISABLED') !== 'DISABLED',
  perform: (panel) => panel.testTef(),
};

export const testDrawerCommand: SettingsCommand = {
  name: 'testDrawer',
  label: 'Testar gaveta',
  enabled: (panel) => !panel.state.testingDrawer && panel.state.draft.drawerMode === 'PRINTER',
  perform: (panel) => panel.testDrawer(),
};

export const readScaleCommand: SettingsCommand = {
  name: 'readScale',
  label: 'Ler peso',
  enabled: (panel) => !panel.state.readingScale && panel.state.draft.scaleMode === 'SERIAL',
  perform: (panel) => panel.readScale(),
};

export const saveSettingsCommand: SettingsCommand = {
  name: 'saveSettings',
  label: 'Salvar configurações',
  enabled: (panel) => !panel.state.saving,
  perform: (panel) => panel.save(),
};

export const changeTerminalCommand: SettingsCommand = {
  name: 'changeTerminal',
  label: 'Trocar empresa, unidade ou terminal',
  enabled: (panel) => changeTerminalButton(panel.inputs.counters).enabled && !panel.state.changingTerminal,
  perform: (panel) => panel.changeTerminal(),
};

export const logoutLocalCommand: SettingsCommand = {
  name: 'logoutLocal',
  label: 'Encerrar sessão local',
  perform: (panel) => panel.logout(),
};

/** The terminal's own exit; offered inside the desktop application only (a browser tab closes itself). */
export const closeAppCommand: SettingsCommand = {
  name: 'closeApp',
  label: 'Fechar o TAVRIN PDV',
  perform: (panel) => panel.closeApp(),
};

export const openResetCommand: SettingsCommand = {
  name: 'openReset',
  label: 'Resetar este dispositivo como novo',
  perform: (panel) => panel.openReset(),
};

export const cancelResetCommand: SettingsCommand = {
  name: 'cancelReset',
  label: 'Cancelar',
  perform: (panel) => panel.cancelReset(),
};

export const confirmResetCommand: SettingsCommand = {
  name: 'confirmReset',
  label: 'Confirmar reset seguro',
  enabled: (panel) => panel.canConfirmReset,
  perform: (panel) => panel.confirmReset(),
};

export const SETTINGS_COMMANDS: readonly SettingsCommand[] = [
  detectPrinterCommand,
  refreshPrinterQueuesCommand,
  printTestPageCommand,
  testTefCommand,
  testDrawerCommand,
  readScaleCommand,
  saveSettingsCommand,
  changeTerminalCommand,
  logoutLocalCommand,
  closeAppCommand,
  openResetCommand,
  cancelResetCommand,
  confirmResetCommand,
];
