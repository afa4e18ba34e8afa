// Wraps core modules into components: for each job, embeds the world of a WIT file into the core
// module (or into a stand-in module that only traps, for "dummy"), then makes the component, with
// jco's JavaScript API.
//   node make-component.mjs JOBS.json
// JOBS.json: [{"core": "in.wasm", "wit": "file.wit", "world": "name", "out": "out.wasm"}, …]
import { componentEmbed, componentNew } from '@bytecodealliance/jco';
import { readFileSync, writeFileSync } from 'node:fs';

const jobs = JSON.parse(readFileSync(process.argv[2], 'utf8'));
for (const job of jobs) {
  try {
    const embedded = await componentEmbed({
      ...(job.core ? { binary: readFileSync(job.core) } : { dummy: true }),
      witSource: readFileSync(job.wit, 'utf8'),
      world: job.world,
    });
    writeFileSync(job.out, await componentNew(embedded));
  } catch (e) {
    console.error(`${job.out}: ${e.payload ?? e.message ?? e}`);
    process.exitCode = 1;
  }
}
