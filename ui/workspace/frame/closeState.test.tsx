import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { CloseGuards, type CloseState } from '../../core/shell/closeGuard';
import type { WorkspaceInputs } from '../../core/shell/workspaceSlot';
import { saleFixture, workspaceInputs } from '../testing/fixtures';
import { closeStateOf } from './closeState';
import type { Sale, SaleItem } from './types';
import { useWorkspace, WorkspaceFrame } from './WorkspaceFrame';
import { initialWorkspaceState, type DiscardGuard, type WorkspaceState } from './WorkspaceStore';

afterEach(cleanup);

const item = { id: 'i-1' } as unknown as SaleItem;
const withItems = (change: Partial<Sale> = {}) => saleFixture({ items: [item], ...change });
const charged: DiscardGuard = () => 'Há cobrança aprovada no cartão';

describe('what closing the window now would lose, as the workspace sees it', () => {
  it.each<[string, Partial<WorkspaceState>, DiscardGuard[], CloseState]>([
    ['no sale', {}, [], 'IDLE'],
    ['an open sale without items', { sale: saleFixture() }, [], 'IDLE'],
    ['an open sale with items', { sale: withItems() }, [], 'OPEN_SALE'],
    ['a pre-sale with items', { sale: withItems({ status: 'PRE_SALE' }) }, [], 'OPEN_SALE'],
    ['a finalised sale still on screen', { sale: withItems({ status: 'FINALIZED' }) }, [], 'IDLE'],
    ['a suspended sale (kept by the ERP)', { sale: withItems({ status: 'SUSPENDED' }) }, [], 'IDLE'],
    ['a cancelled sale', { sale: withItems({ status: 'CANCELLED' }) }, [], 'IDLE'],
    ['a card charged, not yet recorded', { sale: withItems() }, [charged], 'CHARGED'],
    ['the finalisation running', { sale: withItems(), finalizing: true }, [charged], 'FINALIZING'],
    ['the finalisation running, sale already cleared', { finalizing: true }, [], 'FINALIZING'],
  ])('%s', (_case, change, guards, expected) => {
    const state = { ...initialWorkspaceState(), ...change };
    expect(closeStateOf({ state, discardGuards: guards })).toBe(expected);
  });

  it('the mounted workspace answers the core while mounted, from its current state', () => {
    const guards = new CloseGuards();
    const inputs = workspaceInputs({ registerCloseGuard: (guard) => guards.register(guard) });
    let store: ReturnType<typeof useWorkspace> | undefined;
    function Mounted(props: WorkspaceInputs) {
      store = useWorkspace(props, { commands: [], onBarcode: () => {} });
      return <WorkspaceFrame store={store} views={{ SALE: null, CASH: null, HISTORY: null }} />;
    }
    const view = render(<Mounted {...inputs} />);
    expect(guards.state()).toBe('IDLE');
    act(() => store!.set({ sale: withItems() }));
    expect(guards.state()).toBe('OPEN_SALE');
    act(() => store!.set({ finalizing: true }));
    expect(guards.state()).toBe('FINALIZING');
    view.unmount();
    expect(guards.state()).toBe('IDLE');
  });
});
