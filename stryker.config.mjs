// Mutation testing of the money modules (`make mutation`): each mutant is a small change to the code (a
// comparison turned around, a condition dropped, a sum made a difference); a mutant that no test notices
// is a money path no test guards. The run reports the survivors and a score per file; nothing fails on the
// score and no score is a target. One worker: the machines it runs on are shared.
//
// A narrower run: `make mutation MUTATE=ui/workspace/payments/paymentRows.ts` (a comma-separated list).
/** @type {import('@stryker-mutator/api/core').PartialStrykerOptions} */
export default {
  testRunner: 'vitest',
  vitest: { configFile: 'vite.config.ts', related: true },
  coverageAnalysis: 'perTest',
  concurrency: 1,
  mutate: [
    'ui/workspace/frame/decimal.ts',
    'ui/workspace/frame/offlineTotals.ts',
    'ui/workspace/format/format.ts',
    'ui/workspace/format/calculator.ts',
    'ui/workspace/sale/offlineSale.ts',
    'ui/workspace/sale/typedPrice.ts',
    'ui/workspace/payments/paymentRows.ts',
    'ui/workspace/payments/paymentFlow.ts',
    'ui/workspace/payments/offlineFinalization.ts',
    'ui/workspace/payments/tefCharge.ts',
    'ui/workspace/discounts/discountRules.ts',
    'ui/workspace/cash/cashRules.ts',
    'ui/workspace/cash/pendingKeys.ts',
  ],
  // The sandbox needs the interface and its configuration only, not the native tree or its builds.
  ignorePatterns: [
    '/build', '/build-*', '/ui/dist', '/base', '/platform', '/store', '/host', '/tests', '/bench', '/docs', '/cmake',
    '/erp-sim', '/tef-sim', '/payer-sim', '/sim-common', '/scripts',
  ],
  tempDirName: 'build-mutation',
  reporters: ['clear-text', 'progress'],
  // Survivors and mutants no test reaches, each with its place and its change; not every test that ran.
  clearTextReporter: { reportMutants: true, reportTests: false, logTests: false, reportScoreTable: true, allowColor: false },
  thresholds: { high: 100, low: 0, break: null },
};
