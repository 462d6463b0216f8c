// Runs inside the benchmark's Chromium page: the sale feature's catalogue search (indexed and literal) on a
// generated catalogue. run.mjs bundles this file and reads the samples back; it computes the figures itself.
import { catalogueIndex, scanCatalogue, searchCatalogue } from '../../ui/workspace/sale/catalogSearch';
import { generateCatalogue, seededRandom } from '../../ui/workspace/sale/generatedCatalogue';
import type { Product } from '../../ui/workspace/frame/types';

let catalogue: Product[] = [];
let scanCodes: string[] = [];
let nameQueries: string[] = [];

/** Generates the catalogue and the texts to look up: codes (some lower case or with spaces) and name parts. */
function setup(count: number, seed: number): { products: number; codes: number; generateMs: number } {
  const started = performance.now();
  catalogue = generateCatalogue(count, seed);
  const generateMs = performance.now() - started;
  const random = seededRandom(seed + 1);
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const codes = catalogue.flatMap((product) => [
    product.sku,
    ...(product.barcodes ?? []).map((barcode) => barcode.code),
    ...(product.variants ?? []).flatMap((variant) => [variant.sku, ...(variant.barcodes ?? []).map((barcode) => barcode.code)]),
  ]);
  scanCodes = Array.from({ length: 2_000 }, (_, i) => {
    const code = pick(codes);
    if (i % 10 === 0) return ` ${code.toLocaleLowerCase('pt-BR')}\n`;
    return code;
  });
  const words = ['café', 'AÇÚCAR', 'integral', 'zero açúcar', 'maç', 'polo', 'ão', 'tênis', 'extra forte 1', 'leite light',
    'detergente', 'chocolate premium', 'xyz', 'família 99', 'queijo orgânico'];
  nameQueries = Array.from({ length: 2_000 }, (_, i) => words[i % words.length]);
  return { products: catalogue.length, codes: codes.length, generateMs };
}

/** Time of building the index on a fresh array of the same products, `runs` times. */
function indexBuild(runs: number): number[] {
  const samples: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const fresh = catalogue.slice();
    const started = performance.now();
    catalogueIndex(fresh);
    samples.push(performance.now() - started);
  }
  catalogueIndex(catalogue);
  return samples;
}

type Kind = 'scan-indexed' | 'scan-literal' | 'name-indexed' | 'name-literal';

/** Milliseconds per search, one sample per text; `found` counts hits and listed products as a check. */
function measure(kind: Kind, samples: number): { ms: number[]; found: number } {
  const texts = kind.startsWith('scan') ? scanCodes : nameQueries;
  const search = kind.endsWith('indexed') ? searchCatalogue : scanCatalogue;
  catalogueIndex(catalogue);
  const ms: number[] = [];
  let found = 0;
  for (let i = 0; i < samples; i += 1) {
    const text = texts[i % texts.length];
    const started = performance.now();
    const match = search(catalogue, text);
    ms.push(performance.now() - started);
    found += match.kind === 'hit' ? 1 : match.products.length;
  }
  return { ms, found };
}

/** Whether the two searches answer alike on the first `count` texts of each kind. */
function agree(count: number): boolean {
  const same = (text: string) => {
    const a = searchCatalogue(catalogue, text);
    const b = scanCatalogue(catalogue, text);
    if (a.kind === 'hit' && b.kind === 'hit') return a.product === b.product && a.variantId === b.variantId;
    if (a.kind === 'list' && b.kind === 'list') {
      return a.products.length === b.products.length && a.products.every((product, i) => product === b.products[i]);
    }
    return false;
  };
  return [...scanCodes.slice(0, count), ...nameQueries.slice(0, count)].every(same);
}

(globalThis as Record<string, unknown>).SearchBench = { setup, indexBuild, measure, agree };
