// Imports flow one way, layer by layer: bridge ← devices ← core ← workspace. ui/bridge (native commands, the
// browser simulator store, their records) imports no other folder; ui/devices imports only the bridge; ui/core
// never imports ui/workspace; a workspace feature imports the
// shared workspace folders (frame, format, receipt), core and devices, never another feature (tests may also
// use the fixtures in testing/); only the
// workspace's top (Workspace.tsx) composes features, and only the entry point imports the workspace's top.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative, sep } from 'node:path';
import { describe, expect, it } from 'vitest';

const SHARED_WORKSPACE = new Set(['frame', 'format', 'receipt']);

type Zone =
  | { kind: 'bridge' | 'core' | 'devices' | 'assets' | 'other' }
  | { kind: 'workspace-top' }
  | { kind: 'workspace'; feature: string };

/** Zone of a path relative to ui/ ("core/root/AppRoot.tsx", "workspace/sale/cart.ts" …). */
export function zoneOf(path: string): Zone {
  const parts = path.split('/');
  if (parts[0] === 'workspace') {
    return parts.length === 2 ? { kind: 'workspace-top' } : { kind: 'workspace', feature: parts[1] };
  }
  if (parts[0] === 'bridge' || parts[0] === 'core' || parts[0] === 'devices' || parts[0] === 'assets') {
    return { kind: parts[0] };
  }
  return { kind: 'other' };
}

/** Why an import from one ui/ path to another breaks the direction, or null when it is allowed. */
export function importViolation(from: string, to: string): string | null {
  const a = zoneOf(from);
  const b = zoneOf(to);
  if (a.kind === 'bridge' && b.kind !== 'bridge') return 'the bridge imports no other folder';
  if (a.kind === 'devices' && (b.kind === 'core' || b.kind === 'assets')) return `devices never imports ${b.kind}`;
  if (b.kind === 'workspace-top') return a.kind === 'assets' || a.kind === 'workspace-top' ? null : 'only the entry point mounts the workspace';
  if (b.kind !== 'workspace') return null;
  if (a.kind === 'core' || a.kind === 'devices') return `${a.kind} never imports the workspace`;
  if (a.kind !== 'workspace') return null;
  if (b.feature === 'testing') {
    const testCode = /(\.test\.tsx?|TestKit\.tsx?)$/.test(from) || a.feature === 'testing';
    return testCode ? null : 'only tests import the workspace\'s test fixtures';
  }
  if (a.feature === b.feature || SHARED_WORKSPACE.has(b.feature)) return null;
  return SHARED_WORKSPACE.has(a.feature)
    ? `the shared folder ${a.feature} never imports the feature ${b.feature}`
    : `the feature ${a.feature} never imports the feature ${b.feature}`;
}

const UI = normalize(join(__dirname));
const SPECIFIER = /(?:import|export)\s[^'";]*?from\s*['"]([^'"]+)['"]|import\s*\(\s*['"]([^'"]+)['"]\s*\)|import\s+['"]([^'"]+)['"]/g;

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === 'dist' || entry.name === 'public' ? [] : sources(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

function relativeImports(file: string): string[] {
  const text = readFileSync(file, 'utf8');
  return [...text.matchAll(SPECIFIER)]
    .map((match) => match[1] ?? match[2] ?? match[3])
    .filter((specifier) => specifier.startsWith('.'))
    .map((specifier) => relative(UI, join(dirname(file), specifier)).split(sep).join('/'));
}

describe('import direction', () => {
  it.each<[string, string, string | null]>([
    ['core/root/AppRoot.tsx', 'core/shell/TerminalShell', null],
    ['core/root/AppRoot.tsx', 'workspace/Workspace', 'only the entry point mounts the workspace'],
    ['core/shell/TerminalShell.tsx', 'workspace/frame/WorkspaceFrame', 'core never imports the workspace'],
    ['devices/printer/SystemPrinter.ts', 'workspace/format/format', 'devices never imports the workspace'],
    ['devices/printer/SystemPrinter.ts', 'bridge/commands', null],
    ['devices/printer/SystemPrinter.ts', 'core/errors/failureMessage', 'devices never imports core'],
    ['bridge/commands.ts', 'bridge/native', null],
    ['bridge/types.ts', 'core/sync/counters', 'the bridge imports no other folder'],
    ['bridge/commands.ts', 'devices/types', 'the bridge imports no other folder'],
    ['core/root/RootController.ts', 'bridge/commands', null],
    ['core/root/RootController.ts', 'devices/buildHardware', null],
    ['workspace/sale/SaleView.tsx', 'bridge/commands', null],
    ['assets/main.tsx', 'workspace/Workspace', null],
    ['workspace/Workspace.tsx', 'workspace/sale/SaleView', null],
    ['workspace/sale/SaleView.tsx', 'workspace/sale/cart', null],
    ['workspace/sale/SaleView.tsx', 'workspace/frame/WorkspaceFrame', null],
    ['workspace/payments/PaymentDialog.tsx', 'workspace/format/format', null],
    ['workspace/payments/PaymentDialog.tsx', 'workspace/receipt/nonFiscalReceipt', null],
    ['workspace/payments/PaymentDialog.tsx', 'core/api/CentralApiClient', null],
    ['workspace/payments/PaymentDialog.tsx', 'workspace/sale/cart', 'the feature payments never imports the feature sale'],
    ['workspace/frame/WorkspaceFrame.tsx', 'workspace/cash/CashView', 'the shared folder frame never imports the feature cash'],
    ['workspace/sale/SaleView.tsx', 'workspace/Workspace', 'only the entry point mounts the workspace'],
    ['workspace/cash/CashView.test.tsx', 'workspace/testing/fixtures', null],
    ['workspace/payments/paymentTestKit.ts', 'workspace/testing/fixtures', null],
    ['workspace/cash/CashView.tsx', 'workspace/testing/fixtures', 'only tests import the workspace\'s test fixtures'],
  ])('%s → %s', (from, to, violation) => {
    expect(importViolation(from, to)).toBe(violation);
  });

  it('holds for every module of the interface', () => {
    const found = sources(UI).flatMap((file) => {
      const from = relative(UI, file).split(sep).join('/');
      return relativeImports(file).flatMap((to) => {
        const violation = importViolation(from, to);
        return violation ? [`${from} → ${to}: ${violation}`] : [];
      });
    });
    expect(found).toEqual([]);
  });

  it('sees the imports of the real tree (the scan is not empty)', () => {
    expect(relativeImports(join(UI, 'assets/main.tsx'))).toEqual(['assets/styles.css', 'core/root/entry', 'assets/app']);
    // The workspace is loaded on demand: a dynamic import, which the scan sees too.
    expect(relativeImports(join(UI, 'assets/app.tsx'))).toEqual(['core/root/AppRoot', 'core/root/lazyView', 'workspace/Workspace']);
  });
});
