// SPDX-License-Identifier: MIT
// Runs Khronos's glTF-Validator on each file named and prints, per file, one
// line "FILE errors=E warnings=W infos=I hints=H" followed by the messages
// of every error and warning.  Exit status 0 when no file has an error or a
// warning, 1 otherwise, 2 when a file cannot be read.
//   node tools/readers/validate-gltf.js FILE.glb FILE.gltf...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function main(files) {
  let status = 0;
  for (const file of files) {
    let bytes;
    try {
      bytes = fs.readFileSync(file);
    } catch (e) {
      console.log(`${file} unreadable: ${e.message}`);
      return 2;
    }
    const report = await validator.validateBytes(new Uint8Array(bytes), {
      uri: path.basename(file),
      maxIssues: 100,
      externalResourceFunction: (uri) => Promise.reject(new Error(`no external resource expected: ${uri}`)),
    });
    const i = report.issues;
    console.log(`${file} errors=${i.numErrors} warnings=${i.numWarnings} infos=${i.numInfos} hints=${i.numHints}`);
    for (const m of i.messages) {
      if (m.severity <= (process.env.ALL ? 3 : 1)) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
    }
    if (i.numErrors !== 0 || i.numWarnings !== 0) status = 1;
  }
  return status;
}

main(process.argv.slice(2)).then((s) => process.exit(s), (e) => { console.log(e.stack); process.exit(2); });
