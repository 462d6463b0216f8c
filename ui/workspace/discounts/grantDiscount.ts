// Granting a manual discount: the dialog answers a request, the reason and the manager's PIN are asked for,
// then either the native PIN check authorises it and the sale in memory takes it (offline, within the
// policy's ceiling), or the ERP authorises and applies it (online). Nothing changes on the sale before the
// PIN is accepted; every refusal reaches the error banner.
import { verifyAdministrativePin } from '../../bridge/commands';
import { toNumber } from '../frame/decimal';
import { isSaleOpen, type Sale } from '../frame/types';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import {
  applyOfflineDiscount,
  checkOfflineDiscountCap,
  computeDiscount,
  discountBase,
  INVALID_DISCOUNT_MESSAGE,
  maxOfflineDiscountPct,
  offlineCapRefusal,
  type DiscountRequest,
} from './discountRules';

export const SALE_NOT_OPEN_MESSAGE = 'Esta venda não está aberta: não é possível aplicar desconto.';
export const SALE_CHANGED_MESSAGE = 'A venda mudou durante a autorização. Aplique o desconto novamente.';
export const INVALID_SALE_ANSWER_MESSAGE = 'O ERP não devolveu a venda com o desconto. Atualize a venda e confira.';

export const REASON_PROMPT = { title: 'Justificativa do desconto', label: 'Motivo', required: true } as const;
export const PIN_PROMPT = {
  title: 'Autorização do gestor',
  label: 'PIN administrativo de 8 dígitos',
  inputType: 'password',
  required: true,
} as const;

// The open discount dialog of each workspace: the base it shows and whoever awaits its answer.
interface DialogSession {
  base: number;
  answer(request: DiscountRequest | undefined): void;
}

const sessions = new WeakMap<WorkspaceStore, DialogSession>();

/** Opens the dialog on a base; answers the request, or nothing when cancelled. */
export function openDiscountDialog(store: WorkspaceStore, base: number): Promise<DiscountRequest | undefined> {
  sessions.get(store)?.answer(undefined);
  return new Promise((resolve) => {
    sessions.set(store, { base, answer: resolve });
    store.set({ discountOpen: true });
  });
}

/** The base the open dialog was given (the current sale's when it was opened some other way). */
export function discountDialogBase(store: WorkspaceStore): number {
  return sessions.get(store)?.base ?? (store.state.sale ? discountBase(store.state.sale) : 0);
}

/** Closes the dialog; "Continuar" answers the request, "Cancelar" and Escape answer nothing. */
export function answerDiscountDialog(store: WorkspaceStore, request?: DiscountRequest): void {
  const session = sessions.get(store);
  sessions.delete(store);
  store.set({ discountOpen: false });
  session?.answer(request);
}

/** A sale created in memory stays on the offline path: the ERP does not know it until it is finalised. */
function offlinePath(store: WorkspaceStore): boolean {
  return !store.inputs.online || store.state.saleIsLocal;
}

export async function grantDiscount(store: WorkspaceStore): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  if (!isSaleOpen(sale)) {
    store.setError(SALE_NOT_OPEN_MESSAGE);
    return;
  }
  const base = discountBase(sale);
  const request = await openDiscountDialog(store, base);
  if (!request) return;

  const offline = offlinePath(store);
  const outcome = computeDiscount(base, request);
  if (!outcome.ok) {
    store.setError(outcome.message || INVALID_DISCOUNT_MESSAGE);
    return;
  }
  if (offline) {
    const refusal = offlineCapRefusal(outcome.amount, toNumber(sale.originalSubtotal), maxOfflineDiscountPct(store.snapshot));
    if (refusal) {
      store.setError(refusal);
      return;
    }
  }

  const reason = (await store.prompt(REASON_PROMPT))?.trim();
  if (!reason) return;
  const pin = await store.prompt(PIN_PROMPT);
  if (!pin) return;

  if (offline) {
    await grantOffline(store, sale, request, reason, pin, outcome.amount);
  } else {
    await grantOnline(store, sale, request, reason, pin);
  }
}

async function grantOffline(
  store: WorkspaceStore,
  sale: Sale,
  request: DiscountRequest,
  reason: string,
  pin: string,
  amount: number,
): Promise<void> {
  const approval = await store.runBusy(() => verifyAdministrativePin(pin));
  if (!approval.ok) return;
  const current = store.state.sale;
  if (!current || current.id !== sale.id) {
    store.setError(SALE_CHANGED_MESSAGE);
    return;
  }
  const manager = approval.value;
  const discounted = applyOfflineDiscount(current, {
    request,
    reason,
    amount,
    manager: { id: manager.id, name: manager.name },
    recordId: store.randomUUID(),
    authorizationId: store.randomUUID(),
  });
  // Lines may have changed while the prompts were open; the ceiling holds on the sale as it now stands.
  const refusal = checkOfflineDiscountCap(discounted, store.snapshot);
  if (refusal) {
    store.setError(refusal);
    return;
  }
  store.set({ sale: discounted });
}

async function grantOnline(
  store: WorkspaceStore,
  sale: Sale,
  request: DiscountRequest,
  reason: string,
  pin: string,
): Promise<void> {
  const { api } = store.inputs;
  const applied = await store.runBusy(async () => {
    const authorization = await api.authorizeSaleDiscount(sale.id, { pin, value: request.value, reason });
    const answer = await api.applySaleDiscount(sale.id, {
      type: request.type,
      value: request.value,
      reason,
      authorizationId: authorization.id,
    });
    if (!answer || typeof answer !== 'object' || typeof (answer as { id?: unknown }).id !== 'string') {
      throw new Error(INVALID_SALE_ANSWER_MESSAGE);
    }
    return answer as unknown as Sale;
  });
  if (applied.ok) store.set({ sale: applied.value });
}
