// The offline snapshot as the page may keep it: the discount approvers without their PIN hashes.
// Only the native PIN check reads the hashes, from the encrypted store's own tables.

import type { SyncSnapshot } from './types';

function dropPinHashes(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(dropPinHashes);
  if (value === null || typeof value !== 'object') return value;
  const out: Record<string, unknown> = {};
  for (const [key, inner] of Object.entries(value)) {
    if (key !== 'pinHash') out[key] = dropPinHashes(inner);
  }
  return out;
}

/** A copy of `snapshot` whose `discountApprovers` carry no `pinHash` at any depth; the rest shared. */
export function withoutPinHashes<T extends SyncSnapshot>(snapshot: T): T {
  if (!('discountApprovers' in snapshot)) return snapshot;
  return { ...snapshot, discountApprovers: dropPinHashes(snapshot.discountApprovers) };
}
