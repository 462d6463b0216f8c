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
  /** The request as the operator last typed it and why it was refused (a wrong manager's PIN). */
  again?: RetriedRequest;
  answer(request: DiscountRequest | undefined): void;
}

/** A request shown again in the dialog: as typed, with the refusal that sent it back. */
export interface RetriedRequest {
  request: DiscountRequest;
  message: string;
}

const sessions = new WeakMap<WorkspaceStore, DialogSession>();

/** Opens the dialog on a base; answers the request, or nothing when cancelled. */
export function openDiscountDialog(
  store: WorkspaceStore,
  base: number,
  again?: RetriedRequest,
): Promise<DiscountRequest | undefined> {
  sessions.get(store)?.answer(undefined);
  return new Promise((resolve) => {
    sessions.set(store, { base, again, answer: resolve });
    store.set({ discountOpen: true });
  });
}

/** The base the open dialog was given (the current sale's when it was opened some other way). */
export function discountDialogBase(store: WorkspaceStore): number {
  return sessions.get(store)?.base ?? (store.state.sale ? discountBase(store.state.sale) : 0);
}

/** The request the open dialog shows again, if it was sent back. */
export function discountDialogAgain(store: WorkspaceStore): RetriedRequest | undefined {
  return sessions.get(store)?.again;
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

/**
 * The dialog, the reason and the PIN. A grant refused at the PIN check (a wrong PIN, the ERP's refusal)
 * opens the dialog again as it was typed, with the refusal, and the reason typed before: nothing is lost.
 */
export async function grantDiscount(store: WorkspaceStore): Promise<void> {
  const sale = store.state.sale;
  if (!sale) return;
  if (!isSaleOpen(sale)) {
    store.setError(SALE_NOT_OPEN_MESSAGE);
    return;
  }
  const base = discountBase(sale);
  let again: RetriedRequest | undefined;
  let typedReason = '';
  for (;;) {
    const request = await openDiscountDialog(store, base, again);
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

    const asking = store.prompt(REASON_PROMPT);
    if (typedReason) store.setPromptInput(typedReason);
    const reason = (await asking)?.trim();
    if (!reason) return;
    typedReason = reason;
    const pin = await store.prompt(PIN_PROMPT);
    if (!pin) return;

    const granted = offline
      ? await grantOffline(store, sale, request, reason, pin, outcome.amount)
      : await grantOnline(store, sale, request, reason, pin);
    if (granted !== 'REFUSED') return;
    again = { request, message: store.state.error };
  }
}

/** DONE, or REFUSED at the PIN check (the error is on screen), or STOPPED for another reason (said too). */
type GrantOutcome = 'DONE' | 'REFUSED' | 'STOPPED';

async function grantOffline(
  store: WorkspaceStore,
  sale: Sale,
  request: DiscountRequest,
  reason: string,
  pin: string,
  amount: number,
): Promise<GrantOutcome> {
  const approval = await store.runBusy(() => verifyAdministrativePin(pin));
  if (!approval.ok) return 'REFUSED';
  const current = store.state.sale;
  if (!current || current.id !== sale.id) {
    store.setError(SALE_CHANGED_MESSAGE);
    return 'STOPPED';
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
    return 'STOPPED';
  }
  store.set({ sale: discounted });
  return 'DONE';
}

async function grantOnline(
  store: WorkspaceStore,
  sale: Sale,
  request: DiscountRequest,
  reason: string,
  pin: string,
): Promise<GrantOutcome> {
  const { api } = store.inputs;
  let authorized = false;
  const applied = await store.runBusy(async () => {
    const authorization = await api.authorizeSaleDiscount(sale.id, { pin, value: request.value, reason });
    authorized = true;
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
  if (!applied.ok) return authorized ? 'STOPPED' : 'REFUSED';
  store.set({ sale: applied.value });
  return 'DONE';
}
