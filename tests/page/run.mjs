// Runs page test files (all *.test.mjs by default) with node's test runner, after checking that
// the npm packages and Chromium are installed.
import { existsSync, readdirSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

if (!existsSync(path.join(here, 'node_modules', 'playwright-core', 'package.json'))) {
    console.error(
        'tests/page/node_modules is missing: run `scripts/page-deps` from the repository root ' +
            '(scripts/test does this when the lock file changes).',
    );
    process.exit(1);
}
if (!existsSync('/usr/bin/chromium')) {
    console.error('/usr/bin/chromium is missing: run scripts/install-deps tests.');
    process.exit(1);
}

const files = process.argv.slice(2);
const selected = files.length ? files : readdirSync(here).filter((name) => name.endsWith('.test.mjs')).sort();
const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...selected], {
    cwd: here,
    stdio: 'inherit',
});
process.exit(run.status ?? 1);
