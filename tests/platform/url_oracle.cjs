// Reference answers from Node's WHATWG URL for the differential URL test: reads a JSON array of
// input strings from the file named by argv[2] and prints a JSON array of serialisations (null
// where the parser refuses the input).
'use strict';
const fs = require('fs');
const inputs = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = inputs.map((input) => {
  try {
    return new URL(input).href;
  } catch {
    return null;
  }
});
process.stdout.write(JSON.stringify(out));
