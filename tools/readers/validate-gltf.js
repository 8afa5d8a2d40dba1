// SPDX-License-Identifier: MIT
// Runs Khronos's glTF-Validator on each file named and prints, per file, one
// line "FILE errors=E warnings=W infos=I hints=H" followed by the messages
// of every error and warning (with --all, of every info and hint too, as
// "  info CODE POINTER: MESSAGE").  Exit status 0 when no file has an error
// or a warning, 1 otherwise, 2 when a file cannot be read.  A file that
// names another (an image beside a .gltf) fails, unless --resources lets
// the validator read the files beside it.
//   node tools/readers/validate-gltf.js [--resources] [--all] FILE.glb FILE.gltf...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

const severities = ['error', 'warning', 'info', 'hint'];

async function main(args) {
  const resources = args.includes('--resources');
  const all = args.includes('--all') || process.env.ALL;
  const files = args.filter((a) => a !== '--resources' && a !== '--all');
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
      externalResourceFunction: (uri) => {
        if (!resources) return Promise.reject(new Error(`no external resource expected: ${uri}`));
        const beside = path.join(path.dirname(file), decodeURIComponent(uri));
        return fs.promises.readFile(beside).then((b) => new Uint8Array(b));
      },
    });
    const i = report.issues;
    console.log(`${file} errors=${i.numErrors} warnings=${i.numWarnings} infos=${i.numInfos} hints=${i.numHints}`);
    for (const m of i.messages) {
      if (m.severity <= (all ? 3 : 1)) console.log(`  ${severities[m.severity]} ${m.code} ${m.pointer || ''}: ${m.message}`);
    }
    if (i.numErrors !== 0 || i.numWarnings !== 0) status = 1;
  }
  return status;
}

main(process.argv.slice(2)).then((s) => process.exit(s), (e) => { console.log(e.stack); process.exit(2); });
