// The customer and seller of the current sale, as the sale summary shows them: two lists and the "+ Novo"
// button that opens the quick registration. Without a current sale a choice changes nothing.
import { isEnabled, runCommand } from '../../core/commands/command';
import { useWorkspaceState } from '../frame/WorkspaceFrame';
import type { WorkspaceStore } from '../frame/WorkspaceStore';
import { chooseCustomer, chooseSeller, openCustomerDialogCommand } from './customerOperations';
import {
  customerOptionLabel,
  customerOptions,
  NO_CUSTOMER_LABEL,
  NO_SELLER_LABEL,
  REGISTRATION_HINT,
  REGISTRATION_OFFLINE_HINT,
  sellerOptions,
} from './customerRules';
import './customers.css';

export function CustomerSellerSelectors({ store }: { store: WorkspaceStore }) {
  const state = useWorkspaceState(store);
  const { sale, busy } = state;
  const currentSeller = sale?.sellers?.[0]?.seller;
  return (
    <div className="customer-seller">
      <div className="customer-picker">
        <label htmlFor="sale-customer">Cliente</label>
        <div className="customer-select-row">
          <select
            id="sale-customer"
            value={sale?.customer?.id ?? ''}
            disabled={busy}
            onChange={(event) => void chooseCustomer(store, event.target.value)}
          >
            <option value="">{NO_CUSTOMER_LABEL}</option>
            {customerOptions(state.customers, sale?.customer).map((customer) => (
              <option key={customer.id} value={customer.id}>{customerOptionLabel(customer)}</option>
            ))}
          </select>
          <button
            type="button"
            className="secondary"
            title={store.inputs.online ? REGISTRATION_HINT : REGISTRATION_OFFLINE_HINT}
            disabled={!isEnabled(openCustomerDialogCommand, store)}
            onClick={() => runCommand(openCustomerDialogCommand, store)}
          >
            {openCustomerDialogCommand.label}
          </button>
        </div>
      </div>
      <label>
        Vendedor
        <select
          id="sale-seller"
          value={currentSeller?.id ?? ''}
          disabled={busy}
          onChange={(event) => void chooseSeller(store, event.target.value)}
        >
          <option value="">{NO_SELLER_LABEL}</option>
          {sellerOptions(state.sellers, currentSeller).map((seller) => (
            <option key={seller.id} value={seller.id}>{seller.name}</option>
          ))}
        </select>
      </label>
    </div>
  );
}
