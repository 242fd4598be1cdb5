// Makes the one self-contained page: page.html with page.css, page.js and the worker's
// source (core.js, the WebAssembly inside it, then worker.js) put in its place.
// node inline.mjs SOURCE_DIR CORE_JS OUTPUT VERSION
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [dir, coreJs, output, version] = process.argv.slice(2);
const read = (name) => readFileSync(name, 'utf8');
const worker = read(coreJs) + '\n' + read(join(dir, 'worker.js'));
// Inside a script element, "</script" would end it early.
const safe = (text) => text.replace(/<\/script/gi, '<\\/script').replace(/<!--/g, '<\\!--');
const page = read(join(dir, 'page.html'))
  .replace('<!--style-->', () => '<style>\n' + read(join(dir, 'page.css')) + '</style>')
  .replace('<!--worker-->', () => '<script type="text/plain" id="workerSource">' + safe(worker) + '</script>')
  .replace('<!--script-->', () => '<script type="module">\n' + safe(read(join(dir, 'page.js'))) + '</script>')
  .replaceAll('@VERSION@', version);
writeFileSync(output, page);
