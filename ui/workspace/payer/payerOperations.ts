// The Payer dialog's operations on the workspace store: reading the pending attempt (at start, when the TEF
// client changes, when the dialog opens), opening and closing the dialog, and the operator's query of the
// Payer's result. Nothing here charges, refunds, settles or discards an attempt: the query asks the Payer
// client, which records only what the checkout proves.
import type { PayerAttempt } from '../../bridge/types';
import { payerClientOf } from '../../devices/payer/PayerCheckoutClient';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { payerPanel } from './payerPanel';
import { PAYER_ORIGIN_INFO, PAYER_READ_FAILED_INFO, cancelledSaleSupervision, queryOutcome } from './payerRules';

/**
 * When the workspace is first shown and whenever the TEF client changes. A failure goes to the dialog's info
 * text, not to the error banner.
 */
export async function loadPendingAttempt(store: WorkspaceStore): Promise<void> {
  try {
    await store.readPayerAttempt();
  } catch {
    payerPanel(store).set({ info: PAYER_READ_FAILED_INFO });
  }
}

/** An approved attempt whose sale the ERP holds as cancelled needs a supervisor; asked only online. */
async function supervisionOf(store: WorkspaceStore, attempt: PayerAttempt | null): Promise<string> {
  if (attempt?.status !== 'APPROVED' || !store.inputs.online) return '';
  try {
    return cancelledSaleSupervision(attempt, await store.inputs.api.sale(attempt.saleId));
  } catch {
    return '';
  }
}

/** "Consultar pendência Payer": empties the info text, opens the dialog and reads the pending attempt. */
export async function openPayerDialog(store: WorkspaceStore): Promise<void> {
  payerPanel(store).set({ info: '', supervision: '' });
  store.set({ payerDialogOpen: true });
  await store.runBusy(async () => {
    const attempt = await store.readPayerAttempt();
    payerPanel(store).set({ supervision: await supervisionOf(store, attempt) });
  });
}

export function closePayerDialog(store: WorkspaceStore): void {
  store.set({ payerDialogOpen: false });
}

/**
 * "Consultar resultado na Payer": the Payer client queries the pending attempt's result (recording a final,
 * proven answer), then the attempt is read again. A refusal or interruption of the current sale's attempt
 * frees its payment: protection off, dialog closed, rows emptied.
 */
export async function queryPayerResult(store: WorkspaceStore): Promise<void> {
  const panel = payerPanel(store);
  const client = payerClientOf(store.inputs.hardware.tef);
  if (!client) {
    panel.set({ info: PAYER_ORIGIN_INFO });
    return;
  }
  const outcome = await store.runBusy(async () => {
    const inspection = await client.inspectPending();
    const attempt = await store.readPayerAttempt();
    return { result: inspection.attempt, supervision: inspection.supervision || (await supervisionOf(store, attempt)) };
  });
  if (!outcome.ok) return;
  const { result, supervision } = outcome.value;
  const { info, released } = queryOutcome(result);
  if (released && result && result.saleId === store.state.sale?.id) {
    store.set({ payerProtected: false, paymentOpen: false, paymentRows: [] });
  }
  panel.set({ info, supervision });
}
