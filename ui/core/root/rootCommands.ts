// The application's own shortcuts, as commands: the header's key caps take their labels from here and the
// root's key dispatcher runs them. The sale workspace adds its own list (F3, F4, F6, F10 …); no key may be
// claimed by both.
import { keyIs, type Command } from '../commands/command';

/** What the root's commands act on (the RootController). */
export interface RootCommandTarget {
  readonly settingsOpen: boolean;
  focusSearch(): void;
  toggleSettings(): void;
  closeSettings(): void;
  /** F9: the health check with a notice while it runs and one with its result. */
  checkHealthNow(): Promise<void>;
  toggleFullscreen(): Promise<void>;
}

export const focusSearchCommand: Command<RootCommandTarget> = {
  name: 'focusSearch',
  label: 'Buscar produto',
  keyLabel: 'F1',
  keyTest: keyIs('F1'),
  perform: (root) => root.focusSearch(),
};

export const toggleDeviceCenterCommand: Command<RootCommandTarget> = {
  name: 'toggleDeviceCenter',
  label: 'Dispositivos',
  keyLabel: 'F2',
  keyTest: keyIs('F2'),
  perform: (root) => root.toggleSettings(),
};

export const checkHealthCommand: Command<RootCommandTarget> = {
  name: 'checkHealth',
  label: 'Verificar conexão e dispositivos',
  keyLabel: 'F9',
  keyTest: keyIs('F9'),
  perform: (root) => root.checkHealthNow(),
};

export const toggleFullscreenCommand: Command<RootCommandTarget> = {
  name: 'toggleFullscreen',
  label: 'Tela cheia',
  keyLabel: 'F11',
  keyTest: keyIs('F11'),
  perform: (root) => root.toggleFullscreen(),
};

/** Escape closes the device centre; while it is closed the key is left to whoever else wants it. */
export const closeDeviceCenterCommand: Command<RootCommandTarget> = {
  name: 'closeDeviceCenter',
  label: 'Fechar dispositivos',
  keyLabel: 'Esc',
  keyTest: keyIs('Escape'),
  enabled: (root) => root.settingsOpen,
  perform: (root) => root.closeSettings(),
};

export const ROOT_COMMANDS: readonly Command<RootCommandTarget>[] = [
  focusSearchCommand,
  toggleDeviceCenterCommand,
  checkHealthCommand,
  toggleFullscreenCommand,
  closeDeviceCenterCommand,
];
