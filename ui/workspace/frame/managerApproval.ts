// The manager's authorisation inside the workspace: the PIN is asked in the workspace's prompt, checked by the
// native PIN check (busy while it runs) and the grant logged; a refusal is shown as the workspace's error, a
// cancelled PIN says nothing. In the browser simulator the grant needs no PIN (managerAuthorization.ts).
import { administrativePinCheckAvailable, appendLocalLog, verifyAdministrativePin } from '../../bridge/commands';
import {
  ACTION_LABELS,
  authorizeManager,
  MANAGER_PIN_PROMPT,
  supervisorRequired,
  type PrivilegedAction,
  type SupervisorOptionalAction,
} from '../../core/authorization/managerAuthorization';
import type { WorkspaceStore } from './WorkspaceStore';

/** Whether the manager authorised `action`; `detail` (never the PIN) goes into the log row. */
export async function managerApproved(
  store: WorkspaceStore,
  action: PrivilegedAction,
  detail: Record<string, unknown> = {},
): Promise<boolean> {
  const outcome = await authorizeManager(
    {
      pinCheckAvailable: administrativePinCheckAvailable,
      askPin: () => store.prompt({ ...MANAGER_PIN_PROMPT, title: `${MANAGER_PIN_PROMPT.title} · ${ACTION_LABELS[action]}` }),
      verify: async (pin) => {
        store.set({ busy: true });
        try {
          return await verifyAdministrativePin(pin);
        } finally {
          store.set({ busy: false });
        }
      },
      log: appendLocalLog,
    },
    action,
    detail,
  );
  if (!outcome.ok && outcome.message) store.setError(outcome.message);
  return outcome.ok;
}

/**
 * For the actions the shop may put behind the manager (the configuration's supervisor list): true at once
 * when the shop did not, else the manager's authorisation.
 */
export function supervisorApproved(
  store: WorkspaceStore,
  action: SupervisorOptionalAction,
  detail: Record<string, unknown> = {},
): Promise<boolean> {
  if (!supervisorRequired(store.inputs.configuration, action)) return Promise.resolve(true);
  return managerApproved(store, action, detail);
}
