// Opening the cash drawer outside a sale (the sale screen's key, the device centre's test): a cashier may not do it
// alone. The manager authorises first (that grant is logged by the authorisation itself); then the opening, done
// or failed, is written to the local log with where it was asked from.
import { failureMessage } from '../errors/failureMessage';
import type { CashDrawer } from '../../devices/types';
import type { PrivilegedAction } from './managerAuthorization';

export const DRAWER_CATEGORY = 'device';
export const DRAWER_OPENED_LOG = 'Gaveta aberta fora de uma venda';
export const DRAWER_FAILED_LOG = 'A gaveta não abriu';
export const DRAWER_OPEN_FAILURE = 'Não foi possível abrir a gaveta.';
export const DRAWER_LOG_FAILURE = 'Gaveta aberta, mas a abertura não pôde ser registrada no log local.';

export interface DrawerOpeningPorts {
  /** The manager's authorisation; its refusals are shown by the caller's own means. */
  authorize(action: PrivilegedAction, detail: Record<string, unknown>): Promise<boolean>;
  log(level: string, category: string, message: string, context?: unknown): Promise<void>;
}

export type DrawerOpening =
  /** `warning`: the drawer opened but the log row could not be written. */
  | { status: 'OPENED'; warning?: string }
  | { status: 'NOT_AUTHORIZED' }
  | { status: 'FAILED'; message: string };

/** Asks the manager, opens the drawer and logs the opening; `origin` names the screen that asked. */
export async function openDrawerWithManager(
  ports: DrawerOpeningPorts,
  drawer: CashDrawer,
  origin: string,
): Promise<DrawerOpening> {
  if (!(await ports.authorize('OPEN_DRAWER', { origin }))) return { status: 'NOT_AUTHORIZED' };
  try {
    await drawer.open();
  } catch (error) {
    const message = failureMessage(error, DRAWER_OPEN_FAILURE);
    await ports.log('WARN', DRAWER_CATEGORY, DRAWER_FAILED_LOG, { origin, reason: message }).catch(() => {});
    return { status: 'FAILED', message };
  }
  try {
    await ports.log('INFO', DRAWER_CATEGORY, DRAWER_OPENED_LOG, { origin });
  } catch {
    return { status: 'OPENED', warning: DRAWER_LOG_FAILURE };
  }
  return { status: 'OPENED' };
}
