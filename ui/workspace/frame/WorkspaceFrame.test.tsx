import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import type { QueueCounters } from '../../core/sync/counters';
import { formatMoney } from '../format/format';
import { OPEN_CASH, workspaceInputs } from '../testing/fixtures';
import { NOTICE_CLEAR_MS, useWorkspace, WorkspaceFrame } from './WorkspaceFrame';
import { OFFLINE_NOTICE, type WorkspaceStore } from './WorkspaceStore';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const WIRING = { commands: [], onBarcode: () => {} };

function Mounted(inputs: WorkspaceInputs) {
  const store = useWorkspace(inputs, WIRING);
  return <WorkspaceFrame store={store} views={{ SALE: null, CASH: null, HISTORY: null }} />;
}

const counters = (pending: number, failed = 0, deadLetter = 0): QueueCounters => ({ pending, failed, deadLetter });

describe('the workspace reads the ERP again once the outbox has delivered', () => {
  // A session opened offline reaches the ERP through the outbox only after the reconnection's refresh may
  // have read "no session"; the refresh that follows the delivery shows the session the ERP now holds.
  it.each([
    ['events delivered online', true, counters(2), counters(0), 2],
    ['a failed event delivered on a retry', true, counters(0, 1), counters(0), 2],
    ['an event only moved from pending to failed', true, counters(1), counters(0, 1), 1],
    ['a new event waiting', true, counters(0), counters(1), 1],
    ['counters unchanged', true, counters(1), counters(1), 1],
    ['offline (nothing is delivered)', false, counters(2), counters(0), 0],
  ])('%s', async (_case, online, before, after, reads) => {
    const inputs = workspaceInputs({ online, sync: before });
    const view = render(<Mounted {...inputs} />);
    if (online) await vi.waitFor(() => expect(inputs.api.currentCash).toHaveBeenCalledTimes(1));
    inputs.api.currentCash.mockResolvedValue(OPEN_CASH);
    view.rerender(<Mounted {...inputs} sync={after} />);
    if (reads === 2) expect(await screen.findByText('Caixa aberto · Ana Operadora')).toBeTruthy();
    await new Promise((next) => setTimeout(next, 0));
    expect(inputs.api.currentCash).toHaveBeenCalledTimes(reads);
  });
});

describe('the workspace\'s own reads of the ERP leave what the operator was told on screen', () => {
  // The reconnection's refresh and the one after the outbox delivered run while the operator already works:
  // an error just said (a search the ERP refused) stays until the operator's next step.
  it('through the refresh on reconnecting and the one after a delivery', async () => {
    let captured: WorkspaceStore | undefined;
    function Capture(inputs: WorkspaceInputs) {
      const store = useWorkspace(inputs, WIRING);
      captured = store;
      return <WorkspaceFrame store={store} views={{ SALE: null, CASH: null, HISTORY: null }} />;
    }
    const inputs = workspaceInputs({ online: false, sync: counters(1) });
    const view = render(<Capture {...inputs} />);
    await act(async () => {
      await captured!.runBusy(() => Promise.reject(new Error('Serviço indisponível')));
    });
    view.rerender(<Capture {...inputs} online />);
    await vi.waitFor(() => expect(inputs.api.currentCash).toHaveBeenCalledTimes(1));
    view.rerender(<Capture {...inputs} online sync={counters(0)} />);
    await vi.waitFor(() => expect(inputs.api.currentCash).toHaveBeenCalledTimes(2));
    await vi.waitFor(() => expect(captured!.state.busy).toBe(false));
    expect(captured!.state.error).toBe('Serviço indisponível');
    expect(screen.getByText('Serviço indisponível')).toBeTruthy();
  });
});

describe('when the probe says offline while the ERP hangs', () => {
  it('the refresh waiting on the ERP gives way, and the scanner read held behind it is handled offline at once', async () => {
    const hangs = () => new Promise<never>(() => {});
    const inputs = workspaceInputs({ online: true });
    inputs.api.posContext.mockImplementation(hangs);
    const reads: [string, boolean][] = [];
    const wiring = {
      commands: [],
      onBarcode: (store: WorkspaceStore, code: string) => {
        reads.push([code, store.inputs.online]);
      },
    };
    function Hung(props: WorkspaceInputs) {
      const store = useWorkspace(props, wiring);
      return <WorkspaceFrame store={store} views={{ SALE: null, CASH: null, HISTORY: null }} />;
    }
    const view = render(<Hung {...inputs} />);
    await vi.waitFor(() => expect(inputs.api.posContext).toHaveBeenCalled());
    view.rerender(<Hung {...inputs} barcodeEvent={{ code: '7891000100103', sequence: 1 }} />);
    await new Promise((next) => setTimeout(next, 20));
    expect(reads).toEqual([]);

    view.rerender(<Hung {...inputs} online={false} barcodeEvent={{ code: '7891000100103', sequence: 1 }} />);
    await vi.waitFor(() => expect(reads).toEqual([['7891000100103', false]]));
    expect(inputs.onNotice).toHaveBeenCalledWith(OFFLINE_NOTICE);
  });
});

describe('the notice', () => {
  afterEach(() => vi.useRealTimers());

  /** The root's side of the notice: it keeps the text the workspace sets and hands it back. */
  function WithRootNotice({ onStore }: { onStore(store: WorkspaceStore): void }) {
    const [notice, setNotice] = useState('');
    const store = useWorkspace(workspaceInputs({ notice, onNotice: setNotice }), WIRING);
    onStore(store);
    return <WorkspaceFrame store={store} views={{ SALE: null, CASH: null, HISTORY: null }} />;
  }

  it('is cleared after 3 seconds, counted again from the last time it was set, even to the same text', () => {
    vi.useFakeTimers();
    let store!: WorkspaceStore;
    render(<WithRootNotice onStore={(mounted) => { store = mounted; }} />);
    const shown = () => screen.queryByRole('status')?.textContent ?? '';

    act(() => store.setNotice('Café Torrado 500g incluído.'));
    act(() => vi.advanceTimersByTime(NOTICE_CLEAR_MS - 1_000));
    act(() => store.setNotice('Café Torrado 500g incluído.'));
    act(() => vi.advanceTimersByTime(NOTICE_CLEAR_MS - 1));
    expect(shown()).toContain('Café Torrado 500g incluído.');
    act(() => vi.advanceTimersByTime(1));
    expect(shown()).toBe('');
  });

  it.each([
    ['Nenhum produto encontrado para "xyz".', 'tone-warning'],
    ['Café Torrado 500g incluído.', 'tone-success'],
    ['Caixa fechado. Diferença: -R$\u00a02,30', 'tone-error'],
  ])('%j is shown in its tone', (text, tone) => {
    let store!: WorkspaceStore;
    render(<WithRootNotice onStore={(mounted) => { store = mounted; }} />);
    act(() => store.setNotice(text));
    expect(screen.getByRole('status').className).toBe(`pos-notice ${tone}`);
  });
});

describe('the change of the last cash sale', () => {
  const change = () => document.querySelector('.pos-change');

  it('shows large beside an error, stays through a lone modifier, goes at the next key or scan', () => {
    const inputs = workspaceInputs();
    let store!: WorkspaceStore;
    function Capture(props: WorkspaceInputs) {
      store = useWorkspace(props, WIRING);
      return <WorkspaceFrame store={store} views={{ SALE: null, CASH: null, HISTORY: null }} />;
    }
    const view = render(<Capture {...inputs} />);
    act(() => {
      store.set({ lastChange: { saleNumber: '1001', amount: '50.00' } });
      store.setError('A venda foi concluída, mas a impressão falhou: Sem papel');
    });
    expect(change()!.querySelector('strong')!.textContent).toBe(formatMoney(50));
    expect(change()!.textContent).toContain('Troco');
    expect(change()!.textContent).toContain('Venda 1001');
    expect(screen.getByRole('alert').textContent).toContain('impressão falhou');

    fireEvent.keyDown(window, { key: 'Shift' });
    expect(change()).not.toBeNull();
    fireEvent.keyDown(window, { key: '7' });
    expect(change()).toBeNull();

    act(() => store.set({ lastChange: { saleNumber: '1002', amount: 0 } }));
    expect(change()!.querySelector('strong')!.textContent).toBe(formatMoney(0));
    view.rerender(<Capture {...inputs} barcodeEvent={{ code: '7891000100103', sequence: 1 }} />);
    expect(change()).toBeNull();
  });
});

describe('the prompt dialog and the errors', () => {
  function WithStore({ onStore }: { onStore(store: WorkspaceStore): void }) {
    const store = useWorkspace(workspaceInputs(), WIRING);
    onStore(store);
    return <WorkspaceFrame store={store} views={{ SALE: null, CASH: null, HISTORY: null }} />;
  }

  it('shows only the errors raised while it is open, and the step\'s own refusal it was opened with', async () => {
    let store!: WorkspaceStore;
    render(<WithStore onStore={(mounted) => { store = mounted; }} />);
    const inDialog = () => screen.getByRole('dialog').querySelector('[role="alert"]')?.textContent ?? '';

    act(() => store.setError('Código 789 não incluído: conclua ou feche a operação em andamento e leia-o de novo.'));
    act(() => void store.prompt({ title: 'Sangria', label: 'Valor' }));
    expect(inDialog()).toBe('');
    act(() => store.setError('Valor acima do saldo do caixa'));
    expect(inDialog()).toBe('Valor acima do saldo do caixa');

    act(() => store.answerPrompt(false));
    act(() => void store.prompt({ title: 'Cancelar venda', label: 'Motivo', error: 'Tempo esgotado' }));
    expect(inDialog()).toBe('Tempo esgotado');
  });
});

describe('the wiring hears each return online', () => {
  it('called on every change from offline to online, never at a start already online', async () => {
    const onOnline = vi.fn();
    function Wired(inputs: WorkspaceInputs) {
      const store = useWorkspace(inputs, { ...WIRING, onOnline });
      return <WorkspaceFrame store={store} views={{ SALE: null, CASH: null, HISTORY: null }} />;
    }
    const started = workspaceInputs({ online: true });
    render(<Wired {...started} />);
    cleanup();
    expect(onOnline).not.toHaveBeenCalled();
    const inputs = workspaceInputs({ online: false });
    const view = render(<Wired {...inputs} />);
    view.rerender(<Wired {...inputs} online />);
    view.rerender(<Wired {...inputs} online />);
    view.rerender(<Wired {...inputs} online={false} />);
    view.rerender(<Wired {...inputs} online />);
    expect(onOnline).toHaveBeenCalledTimes(2);
  });
});
