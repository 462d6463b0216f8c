// The terminal stays open all day, often on a loading or error screen nobody is looking at: no stylesheet may
// keep an animation or a transition repeating forever (one pulsing logo behind a start-up error kept the
// web process painting, at a fifth of a CPU).
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const UI = join(__dirname, '..');

function stylesheets(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'dist' || entry.name === 'node_modules' ? [] : stylesheets(path);
    return entry.name.endsWith('.css') ? [path] : [];
  });
}

/** The declarations that repeat an animation without end, as "file: declaration". */
function endlessAnimations(css: string, file: string): string[] {
  const declarations = css.replace(/\/\*[\s\S]*?\*\//g, '').match(/animation(-iteration-count)?\s*:[^;}]*/g) ?? [];
  return declarations.filter((d) => /\binfinite\b/.test(d)).map((d) => `${file}: ${d.trim()}`);
}

describe('stylesheets', () => {
  it('finds an endless animation in its own forms and ignores finite ones', () => {
    expect(endlessAnimations('.a { animation: pulse 1s infinite; }', 'x.css')).toEqual(['x.css: animation: pulse 1s infinite']);
    expect(endlessAnimations('.a{animation-iteration-count:infinite}', 'x.css')).toHaveLength(1);
    expect(endlessAnimations('.a { animation: fade 200ms ease-out 1; } /* animation: x infinite; */', 'x.css')).toEqual([]);
  });

  it('the interface has no animation that repeats forever', () => {
    const files = stylesheets(UI);
    expect(files.length).toBeGreaterThan(0);
    const found = files.flatMap((file) => endlessAnimations(readFileSync(file, 'utf8'), relative(UI, file)));
    expect(found).toEqual([]);
  });
});
