// The sale workspace as the root mounts it: one store, the frame, and the feature views (one folder each
// under ui/workspace/). Only this file composes features; a feature never imports another one, so the
// steps that cross features (the payment's guard on discarding a sale, the discount's offline ceiling at
// finalisation, the buttons one feature shows for another) meet here.
import { isEnabled, keyCap, runCommand, type Command } from '../core/commands/command';
import type { WorkspaceInputs } from '../core/shell/workspaceSlot';
import { CashView } from './cash/CashView';
import { CASH_COMMANDS, CASH_REPORT_COMMANDS, DRAWER_COMMANDS, openDrawerCommand } from './cash/cashCommands';
import { resumeKeptMovement, resumeMovementOnline } from './cash/cashOperations';
import { CustomerDialog } from './customers/CustomerDialog';
import { CustomerSellerSelectors } from './customers/CustomerSellerSelectors';
import { CUSTOMER_COMMANDS } from './customers/customerOperations';
import { DocumentDialog } from './customers/DocumentDialog';
import { PendingDocumentNote } from './customers/PendingDocumentNote';
import { DOCUMENT_COMMANDS, documentOnReceiptCommand } from './customers/documentOnReceipt';
import { DiscountDialog } from './discounts/DiscountDialog';
import { DISCOUNT_COMMANDS, grantDiscountCommand } from './discounts/discountCommands';
import { checkOfflineDiscountCap } from './discounts/discountRules';
import { FRAME_COMMANDS } from './frame/frameCommands';
import { HISTORY_COMMANDS, openOriginalSaleCommand, reprintLastCommand } from './history/historyCommands';
import { HistoryView } from './history/HistoryView';
import { ReturnDialog } from './history/ReturnDialog';
import { SaleActions } from './history/SaleActions';
import { useWorkspace, useWorkspaceState, WorkspaceFrame, type WorkspaceWiring } from './frame/WorkspaceFrame';
import type { WorkspaceStore } from './frame/WorkspaceStore';
import { PAYER_COMMANDS } from './payer/payerCommands';
import { PayerDiagnosticsButton } from './payer/PayerDiagnosticsButton';
import { PayerDialog } from './payer/PayerDialog';
import { PaymentDialog } from './payments/PaymentDialog';
import { guardNewSale, restoreKeptPayment, type OfflineFinalizeCheck } from './payments/paymentFlow';
import { openPaymentCommand, PAYMENT_COMMANDS } from './payments/paymentCommands';
import { handleBarcode, SALE_COMMANDS } from './sale/saleCommands';
import { SaleView } from './sale/SaleView';
import { PriceCheckDialog } from './sale/PriceCheckDialog';
import { openPriceCheckCommand } from './sale/priceCheck';

/** Every operation of the workspace; the keyed ones are the shortcuts (F3, F4, F5, F6, F7, F8, F10, F12). */
export const WORKSPACE_COMMANDS = [
  ...FRAME_COMMANDS,
  ...SALE_COMMANDS,
  ...CASH_COMMANDS,
  ...CASH_REPORT_COMMANDS,
  ...DRAWER_COMMANDS,
  ...CUSTOMER_COMMANDS,
  ...DOCUMENT_COMMANDS,
  ...DISCOUNT_COMMANDS,
  ...PAYMENT_COMMANDS,
  ...HISTORY_COMMANDS,
  ...PAYER_COMMANDS,
];

const WIRING: WorkspaceWiring = {
  commands: WORKSPACE_COMMANDS,
  onBarcode: handleBarcode,
  discardGuards: [guardNewSale],
  onStart: async (store) => {
    await restoreKeptPayment(store);
    await resumeKeptMovement(store);
  },
  onOnline: resumeMovementOnline,
};

/** Offline, the discount ceiling is checked again on the final lines before any card is charged. */
const OFFLINE_FINALIZE_CHECKS: readonly OfflineFinalizeCheck[] = [
  (store, sale) => {
    const refusal = checkOfflineDiscountCap(sale, store.snapshot);
    if (refusal) throw new Error(refusal);
  },
];

function CommandButton({ store, command, className }: {
  store: WorkspaceStore;
  command: Command<WorkspaceStore>;
  className?: string;
}) {
  useWorkspaceState(store);
  return (
    <button type="button" className={className} disabled={!isEnabled(command, store)} onClick={() => runCommand(command, store)}>
      {keyCap(command)}
    </button>
  );
}

export function Workspace(inputs: WorkspaceInputs) {
  const store = useWorkspace(inputs, WIRING);
  return (
    <>
      <WorkspaceFrame
        store={store}
        diagnosticsSlot={<PayerDiagnosticsButton store={store} />}
        views={{
          SALE: (
            <SaleView
              store={store}
              summarySlot={(
                <>
                  <PendingDocumentNote store={store} />
                  <CustomerSellerSelectors store={store} />
                </>
              )}
              actionsSlot={(
                <>
                  <CommandButton store={store} command={grantDiscountCommand} className="secondary" />
                  <CommandButton store={store} command={documentOnReceiptCommand} className="secondary" />
                  <CommandButton store={store} command={openPriceCheckCommand} className="secondary" />
                  <CommandButton store={store} command={reprintLastCommand} className="secondary" />
                  <CommandButton store={store} command={openDrawerCommand} className="secondary" />
                  <SaleActions store={store} />
                </>
              )}
              onFinalize={() => runCommand(openPaymentCommand, store)}
            />
          ),
          CASH: <CashView store={store} />,
          HISTORY: <HistoryView store={store} />,
        }}
      />
      <PaymentDialog store={store} offlineChecks={OFFLINE_FINALIZE_CHECKS} />
      <PayerDialog store={store} openOriginalSale={openOriginalSaleCommand} />
      <DiscountDialog store={store} />
      <ReturnDialog store={store} />
      <CustomerDialog store={store} />
      <DocumentDialog store={store} />
      <PriceCheckDialog store={store} />
    </>
  );
}
