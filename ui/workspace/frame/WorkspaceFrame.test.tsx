import { act, cleanup, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import type { QueueCounters } from '../../core/sync/counters';
import { OPEN_CASH, workspaceInputs } from '../testing/fixtures';
import { NOTICE_CLEAR_MS, useWorkspace, WorkspaceFrame } from './WorkspaceFrame';
import type { WorkspaceStore } from './WorkspaceStore';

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
