// The discount operation as the sale view's "Desconto" button runs it (no shortcut of its own).
import type { WorkspaceCommand } from '../frame/frameCommands';
import { grantDiscount } from './grantDiscount';

export const grantDiscountCommand: WorkspaceCommand = {
  name: 'grantDiscount',
  label: 'Desconto',
  enabled: (store) => store.state.sale !== null && !store.state.busy && !store.shortcutsBlocked(),
  perform: (store) => grantDiscount(store),
};

export const DISCOUNT_COMMANDS: readonly WorkspaceCommand[] = [grantDiscountCommand];
