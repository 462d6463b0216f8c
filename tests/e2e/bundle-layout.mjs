// The built interface must be exactly what the native host embeds: the entry page, hashed scripts and style
// sheets under assets/ (the entry's script, and the files it loads later: the interface itself, the sale
// workspace, the settings panel), and the three brand images. Every file a script loads must be there.
import { readdir, readFile } from 'node:fs/promises';
import { join, relative, sep } from 'node:path';

const BRAND_IMAGES = ['brand/tavrin-mark.png', 'brand/tavrin-signature-dark.png', 'brand/tavrin-signature-light.png'];
const CHUNK_REFERENCE = /[`"']\.\/([A-Za-z0-9_.-]+\.(?:js|css))[`"']/g;

async function listFiles(folder, base = folder) {
  const entries = await readdir(folder, { withFileTypes: true });
  const files = [];
  for (const entry of entries) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) files.push(...(await listFiles(path, base)));
    else files.push(relative(base, path).split(sep).join('/'));
  }
  return files.sort();
}

/** Returns a list of problems (empty when the layout is right). */
export async function checkBundleLayout(distDir) {
  const files = await listFiles(distDir);
  const problems = [];
  const scripts = files.filter((f) => /^assets\/[^/]+-[A-Za-z0-9_-]{6,}\.js$/.test(f));
  const styles = files.filter((f) => /^assets\/[^/]+-[A-Za-z0-9_-]{6,}\.css$/.test(f));
  if (!files.includes('index.html')) problems.push('index.html is missing');
  if (scripts.length === 0) problems.push('no hashed script under assets/');
  if (styles.length === 0) problems.push('no hashed style sheet under assets/');
  for (const image of BRAND_IMAGES) if (!files.includes(image)) problems.push(`${image} is missing`);
  const expected = new Set(['index.html', ...scripts, ...styles, ...BRAND_IMAGES]);
  const extra = files.filter((f) => !expected.has(f));
  if (extra.length) problems.push(`unexpected files: ${extra.join(', ')}`);
  for (const script of scripts) {
    const text = await readFile(join(distDir, script), 'utf8');
    for (const [, name] of text.matchAll(CHUNK_REFERENCE)) {
      if (!files.includes(`assets/${name}`)) problems.push(`${script} loads ./${name}, which is missing`);
    }
  }
  return { files, problems };
}
