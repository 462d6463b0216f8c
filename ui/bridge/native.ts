// The one path from the interface to the native host. The host injects `window.__TAVRIN_IPC__`
// at document start; its `invoke` answers the command's JSON value or rejects with the host's
// plain message string (not an Error object).

export interface NativeIpcBridge {
  invoke(command: string, args: Record<string, unknown>, options?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __TAVRIN_IPC__?: NativeIpcBridge;
  }
}

function bridgeObject(): NativeIpcBridge | undefined {
  if (typeof globalThis === 'undefined') return undefined;
  const bridge = (globalThis as { __TAVRIN_IPC__?: NativeIpcBridge }).__TAVRIN_IPC__;
  return bridge ?? undefined;
}

/** True when the page runs inside the native host. Looked up afresh on every call. */
export function isNativeHost(): boolean {
  return bridgeObject() !== undefined;
}

/** Sends one command with its argument object; options are handed to the bridge unchanged. */
export function invokeCommand<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  const bridge = bridgeObject();
  if (!bridge) {
    return Promise.reject(new Error(`Aplicativo nativo indisponível para o comando ${command}.`));
  }
  return bridge.invoke(command, args, options) as Promise<T>;
}
