import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OfflineSnapshot } from '../api/types';
import type { StoredSyncEvent, SystemPrinterDetails, TerminalConfiguration } from '../../bridge/types';
import { buildHardware } from '../../devices/buildHardware';
import { TEF_TIMEOUT_LABEL, TEF_TOKEN_LABEL } from '../../devices/tef/checkTefEndpoint';
import { SettingsPanel, type SettingsPanelProps } from './SettingsPanel';
import type { SettingsActions, SettingsPorts } from './SettingsPanelStore';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const DEVICE = '0123456789abcdef0123456789abc4f2';
const CONFIGURATION: TerminalConfiguration = {
  apiBaseUrl: 'http://erp.local/api',
  terminalId: 't-1',
  touchMode: false,
  autoFullscreen: true,
  simulatorMode: true,
  updateChannel: 'stable',
  printerMode: 'SIMULATED',
  printerWidth: 80,
  autoPrintNonFiscal: true,
  autoPrintFiscal: true,
  printCopies: 1,
  openDrawerOnCash: false,
  tefMode: 'LOCAL_REST',
  tefEndpoint: 'http://127.0.0.1:9090',
  tefMerchantId: 'loja-77',
  tefToken: 'segredo',
  tefTimeoutSeconds: 30,
};

const queue = (name: string, change: Partial<SystemPrinterDetails> = {}): SystemPrinterDetails => ({
  name, isDefault: false, offline: false, status: 'Ociosa', driverName: null, portName: null, ...change,
});

function failed(eventId: string, sequence: number, status: string, conflictCode: string | null, lastError: string | null = null) {
  return { eventId, sequence, status, conflictCode, lastError, eventType: 'SALE_COMPLETED', attempts: 10 } as StoredSyncEvent;
}

/** Renders the panel and lets its opening read of the queues finish. */
async function renderPanel(change: Partial<SettingsPanelProps> = {}, queues?: SystemPrinterDetails[]) {
  const actions: SettingsActions = {
    saveSettings: vi.fn(async () => {}),
    changeTerminal: vi.fn(async () => {}),
    openDrawer: vi.fn(async () => ({ status: 'OPENED' as const })),
    reprocessEvent: vi.fn(async () => {}),
    resetAsNew: vi.fn(async () => {}),
    logoutLocal: vi.fn(),
    closeApp: vi.fn(async () => {}),
    confirm: vi.fn(() => true),
  };
  const ports: SettingsPorts | undefined = queues && {
    listQueues: async () => queues,
    systemPrinter: vi.fn(),
    buildHardware,
    now: () => new Date(),
  };
  const onClose = vi.fn();
  const props: SettingsPanelProps = {
    configuration: CONFIGURATION,
    deviceId: DEVICE,
    counters: { pending: 0, failed: 0, deadLetter: 0 },
    failures: [],
    logs: [],
    syncMetrics: { running: false, sent: 0, applied: 0, failed: 0 },
    actions,
    onClose,
    ...(ports ? { ports } : {}),
    ...change,
  };
  await act(async () => {
    render(<SettingsPanel {...props} />);
  });
  return { actions, onClose, props };
}

const notice = () => document.querySelector('.hardware-notice');
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement & HTMLSelectElement;

describe('SettingsPanel', () => {
  it('in a plain browser the queues read at opening are none: the no-printer notice', async () => {
    await renderPanel();
    await vi.waitFor(() =>
      expect(notice()?.textContent).toBe(
        'Nenhuma impressora foi encontrada. Instale o driver, confirme que ela aparece em Impressoras e scanners do Windows e tente novamente.',
      ),
    );
    expect(notice()!.className).toBe('hardware-notice error');
    expect(screen.getByRole('heading', { name: 'Central de dispositivos' })).toBeTruthy();
    expect(screen.getByText('Recuperação e reset')).toBeTruthy();
  });

  it('the drawer and the scale: their fields show only for the real devices and are saved with the draft', async () => {
    const { actions } = await renderPanel();
    expect(screen.queryByLabelText('Pino da gaveta')).toBeNull();
    expect(screen.queryByLabelText('Porta da balança')).toBeNull();
    expect([...field('Gaveta').options].map((option) => option.text)).toEqual(['simulada', 'pela impressora']);
    fireEvent.change(field('Gaveta'), { target: { value: 'PRINTER' } });
    fireEvent.change(field('Pino da gaveta'), { target: { value: '5' } });
    fireEvent.change(field('Balança'), { target: { value: 'SERIAL' } });
    fireEvent.change(field('Porta da balança'), { target: { value: '/dev/ttyUSB0' } });
    fireEvent.change(field('Velocidade da balança'), { target: { value: '4800' } });
    expect(screen.getByRole('button', { name: 'Testar gaveta' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Ler peso' })).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Salvar configurações' }));
    });
    expect(actions.saveSettings).toHaveBeenCalledWith(expect.objectContaining({
      drawerMode: 'PRINTER', drawerPin: 5, scaleMode: 'SERIAL', scaleDevicePath: '/dev/ttyUSB0', scaleBaudRate: 4800,
    }));
  });

  it('lists every device with its state and message', async () => {
    await renderPanel({
      deviceHealth: [
        { kind: 'CASH_DRAWER', name: 'Gaveta pela impressora', status: 'READY', message: 'Pulso pelo pino 2 da impressora Termica.' },
        { kind: 'SCALE', name: 'Balança serial', status: 'ERROR', message: '/dev/ttyUSB0 · 9600 bps · Balança não respondeu' },
        { kind: 'CUSTOMER_DISPLAY', name: 'Display simulado', status: 'SIMULATED' },
      ],
    });
    const entries = [...document.querySelectorAll('.device-health-entry')].map((entry) => [entry.className, entry.textContent]);
    expect(entries).toEqual([
      ['device-health-entry ready', 'Gaveta pela impressoraProntoPulso pelo pino 2 da impressora Termica.'],
      ['device-health-entry error', 'Balança serialErro/dev/ttyUSB0 · 9600 bps · Balança não respondeu'],
      ['device-health-entry simulated', 'Display simuladoSimulado'],
    ]);
  });

  it('edits a draft: nothing is saved until "Salvar configurações", which saves the whole draft', async () => {
    const { actions } = await renderPanel();
    fireEvent.change(field('URL da API'), { target: { value: 'http://novo/api' } });
    fireEvent.click(field('Interface touch'));
    fireEvent.change(field('Cópias'), { target: { value: '' } });
    fireEvent.change(field('Modo do TEF'), { target: { value: 'PAYER' } });
    expect(field('Endereço local da Payer').value).toBe('http://127.0.0.1:6060');
    expect(screen.queryByLabelText(TEF_TOKEN_LABEL)).toBeNull();
    fireEvent.change(field('Modo do TEF'), { target: { value: 'LOCAL_REST' } });
    expect(field('Código do estabelecimento').value).toBe('');
    expect(field(TEF_TIMEOUT_LABEL).value).toBe('180');
    expect(actions.saveSettings).not.toHaveBeenCalled();

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Salvar configurações' }));
    });
    const { tefToken: _token, tefMerchantId: _merchant, ...kept } = CONFIGURATION;
    expect(actions.saveSettings).toHaveBeenCalledWith({
      ...kept, apiBaseUrl: 'http://novo/api', touchMode: true, printCopies: 0,
      tefMode: 'LOCAL_REST', tefEndpoint: 'http://127.0.0.1:6060', tefTimeoutSeconds: 180,
    });
    expect(CONFIGURATION.tefToken).toBe('segredo');
  });

  it('the Supervisor section puts the chosen actions behind the manager (none by default); saved with the draft', async () => {
    const { actions } = await renderPanel({ configuration: { ...CONFIGURATION, supervisorActions: ['WITHDRAWAL'] } });
    const boxes = ['Remover item da venda', 'Cancelar venda', 'Troca ou devolução', 'Sangria'];
    expect(boxes.map((label) => field(label).checked)).toEqual([false, false, false, true]);
    fireEvent.click(field('Cancelar venda'));
    fireEvent.click(field('Sangria'));
    fireEvent.click(field('Remover item da venda'));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Salvar configurações' }));
    });
    expect(actions.saveSettings).toHaveBeenCalledWith({ ...CONFIGURATION, supervisorActions: ['CANCEL_SALE', 'REMOVE_LINE'] });
  });

  it('detection picks the thermal queue over a virtual default and shows the queue list', async () => {
    await renderPanel({}, [
      queue('PDFCreator', { isDefault: true, driverName: 'PDF', portName: 'cups-pdf:/' }),
      queue('Termica-80'),
      queue('Elgin i9', { offline: true }),
    ]);
    await vi.waitFor(() => expect(notice()?.textContent).toMatch(/^3 fila\(s\) encontrada\(s\) no Windows/));
    expect(screen.queryByLabelText('Impressora')).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Detectar e configurar' }));
    });
    expect(notice()!.textContent).toBe('Termica-80 selecionada. Agora imprima a página de teste e salve as configurações.');
    expect(notice()!.className).toBe('hardware-notice success');
    expect(field('Modo da impressora').value).toBe('SYSTEM');
    expect(field('Impressora').value).toBe('Termica-80');
    expect(field('Simuladores de hardware').checked).toBe(false);
    const entries = [...document.querySelectorAll('.printer-diagnostics .printer-queue')];
    expect(entries.map((entry) => [entry.className, entry.textContent])).toEqual([
      ['printer-queue ready', 'PDFCreatorPDF · cups-pdf:/Pronta · padrão'],
      ['printer-queue ready', 'Termica-80Driver do Windows · porta padrãoOciosa'],
      ['printer-queue offline', 'Elgin i9Driver do Windows · porta padrãoOffline'],
    ]);
    // Choosing in the list clears the notice.
    fireEvent.change(field('Impressora'), { target: { value: '__WINDOWS_DEFAULT__' } });
    expect(notice()).toBeNull();
  });

  describe('failed events', () => {
    const failures = [
      failed('e-3', 3, 'DEAD_LETTER', 'MAX_ATTEMPTS', 'Dead-letter após 10 tentativas: Fora do ar'),
      failed('e-2', 2, 'DEAD_LETTER', null, 'Produto inexistente'),
      failed('e-1', 1, 'FAILED', null, null),
    ];
    const withPermission: OfflineSnapshot = { terminalId: 't-1', permissions: ['sync.reprocess'], products: [{}, {}] };
    const rows = () => [...document.querySelectorAll('.sync-failure')].map((row) => {
      const button = within(row as HTMLElement).getByRole('button', { name: 'Reprocessar' }) as HTMLButtonElement;
      return [row.querySelector('.sync-status')!.textContent, row.querySelector('small')!.textContent, button.disabled, button.title];
    });

    it('with the permission: a dead letter that used up its attempts may be sent again, a refused one may not', async () => {
      const { actions } = await renderPanel({ failures, snapshot: withPermission });
      expect(rows()).toEqual([
        ['Falha definitiva', '#3 · MAX_ATTEMPTS', false, 'Tentar novamente'],
        ['Falha definitiva', '#2 · Produto inexistente', true, 'Evento inválido preservado para diagnóstico'],
        ['Failed', '#1 · falha', false, 'Tentar novamente'],
      ]);
      await act(async () => {
        fireEvent.click(within(document.querySelectorAll('.sync-failure')[0] as HTMLElement).getByRole('button'));
      });
      expect(actions.reprocessEvent).toHaveBeenCalledWith('e-3');
    });

    it('without it every button is disabled and says which permission is missing', async () => {
      await renderPanel({ failures, snapshot: { terminalId: 't-1', permissions: [] } });
      expect(rows().map(([, , disabled, hint]) => [disabled, hint])).toEqual([
        [true, 'Permissão sync.reprocess necessária'],
        [true, 'Evento inválido preservado para diagnóstico'],
        [true, 'Permissão sync.reprocess necessária'],
      ]);
    });
  });

  it('diagnostics lines and logs', async () => {
    await renderPanel({
      counters: { pending: 1, failed: 2, deadLetter: 3 },
      syncMetrics: { running: true, sent: 5, applied: 4, failed: 1 },
      snapshot: { terminalId: 't-1', products: new Array(1234).fill({}) },
      logs: [{ id: 1, level: 'WARN', category: 'hardware.barcode', message: 'Leitor lento', createdAt: 'ontem' }],
    });
    const view = document.querySelector('.log-view')!;
    expect(view.textContent).toContain('1 pendentes · 2 falhas · 3 em falha definitiva');
    expect(view.querySelector('strong')!.textContent).toBe('1.234');
    expect(view.textContent).toContain('1.234 produtos no catálogo offline');
    expect(view.textContent).toContain('Última atualização: ainda não sincronizado');
    expect(view.textContent).toContain('Envio ao ERP: enviando agora · enviados 5 · aplicados 4');
    expect(view.querySelector('.local-log')!.textContent).toBe('WARNLeitor lentoHardware.barcode · ontem');
  });

  it('with one pending event the terminal cannot be changed', async () => {
    await renderPanel({ counters: { pending: 1, failed: 0, deadLetter: 0 } });
    const button = screen.getByRole('button', { name: 'Trocar empresa, unidade ou terminal' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('Resolva as sincronizações pendentes antes de trocar o terminal');
  });

  it('"Fechar o TAVRIN PDV" is offered inside the desktop application only, and runs the root\'s exit', async () => {
    await renderPanel();
    expect(screen.queryByRole('button', { name: 'Fechar o TAVRIN PDV' })).toBeNull();
    cleanup();
    window.__TAVRIN_IPC__ = { invoke: vi.fn(async () => []) };
    try {
      const { actions } = await renderPanel();
      fireEvent.click(screen.getByRole('button', { name: 'Fechar o TAVRIN PDV' }));
      expect(actions.closeApp).toHaveBeenCalledTimes(1);
    } finally {
      delete window.__TAVRIN_IPC__;
    }
  });

  it('shows the outcome of a root action started here', async () => {
    await renderPanel({ message: { tone: 'error', text: 'Concilie o pagamento Payer antes de trocar a empresa, terminal ou integrador' } });
    const message = document.querySelector('.settings-message')!;
    expect([message.className, message.getAttribute('role'), message.textContent]).toEqual([
      'settings-message error', 'alert', 'Concilie o pagamento Payer antes de trocar a empresa, terminal ou integrador',
    ]);
  });

  it('closes on "Esc · Fechar" and on the backdrop, not on the panel itself', async () => {
    const { onClose } = await renderPanel();
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector('.settings-backdrop')!);
    fireEvent.click(screen.getByRole('button', { name: 'Esc · Fechar' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('keeps the workspace\'s keys from acting behind it, lets the root have F2, and closes on Escape itself', async () => {
    const heard: string[] = [];
    const listener = (event: KeyboardEvent) => heard.push(event.key);
    window.addEventListener('keydown', listener);
    try {
      const { onClose } = await renderPanel();
      const dialog = screen.getByRole('dialog');
      expect(document.activeElement).toBe(dialog);
      fireEvent.keyDown(dialog, { key: 'F10' });
      fireEvent.keyDown(field('URL da API'), { key: 'a' });
      fireEvent.keyDown(dialog, { key: 'Escape' });
      fireEvent.keyDown(dialog, { key: 'F2' });
      expect(heard).toEqual(['F2']);
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener('keydown', listener);
    }
  });

  it('the reset box opens, confirms with the device code and cancels back to empty fields', async () => {
    const { actions } = await renderPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Resetar este dispositivo como novo' }));
    const confirm = () => screen.getByRole('button', { name: 'Confirmar reset seguro' }) as HTMLButtonElement;
    expect(confirm().disabled).toBe(true);
    fireEvent.change(field('Motivo obrigatório'), { target: { value: 'Homologação' } });
    fireEvent.change(field('Digite RESETAR-ABC4F2'), { target: { value: 'resetar-abc4f2' } });
    expect(confirm().disabled).toBe(false);
    await act(async () => {
      fireEvent.click(confirm());
    });
    expect(actions.resetAsNew).toHaveBeenCalledWith('Homologação', 'resetar-abc4f2');
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    fireEvent.click(screen.getByRole('button', { name: 'Resetar este dispositivo como novo' }));
    expect(field('Motivo obrigatório').value).toBe('');
  });
});
