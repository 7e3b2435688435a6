// The real window's pictures of the page online against Chromium's, region by region. Runs inside
// with_cdn.sh and a display runner:
//   node screenshots.mjs <kestrova_online_page_test>
// Chromium (headless, through playwright-core) loads the same page from the same local CDN once.
// The window is then started once per CDN mode: with the plain CDN every region must match
// Chromium's; with one file broken, the regions that file draws must not. So the tolerance is shown,
// on every run, to be one that a missing style sheet, icon font, web font or chart cannot pass.
// The pictures go to a temporary folder, removed at the end; KESTROVA_SHOTS_OUT=<folder> keeps them
// there instead (keep it outside the checkout).
import { spawnSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { CHROMIUM_ARGS, PAGE_URL } from '../page/helpers.mjs';

// The npm packages are tests/page's.
const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), '../page/package.json'));
const { PNG } = require('pngjs');
const { chromium } = require('playwright-core');

const here = path.dirname(fileURLToPath(import.meta.url));
const [windowTest] = process.argv.slice(2);
const control = process.env.KESTROVA_CDN_CONTROL;
if (!windowTest || !control) {
    console.error('usage (inside with_cdn.sh and a display runner): node screenshots.mjs <kestrova_online_page_test>');
    process.exit(2);
}

const WIDTHS = [1200, 800]; // the window's default width and its minimum
const HEIGHT = 900;
const PLACES = ['top', 'results'];
const SHOT_STATE = readFileSync(path.join(here, 'shot_state.js'), 'utf8');

// Each kind of region is compared at a block size that averages away how the two engines
// anti-alias the same glyphs and lines, and fails above its limit (mean difference of the blocks'
// colours, 0 to 255 per channel). The limits sit between what the two engines differ by with every
// file loaded and what a missing file does (both printed on every run).
const KINDS = {
    page: { block: 24, limit: 6 },
    text: { block: 6, limit: 20 },
    icon: { block: 4, limit: 60 },
    chart: { block: 8, limit: 5 },
};

// The CDN modes the window is shown in, and the kinds of region each must fail in.
const MODES = [
    { mode: 'plain', fails: [] },
    { mode: 'tamper=tailwind', fails: ['page'] },
    { mode: 'tamper=fontawesome', fails: ['icon'] },
    { mode: 'fonts=missing', fails: ['text'] },
    { mode: 'tamper=chart', fails: ['chart'] },
];

// The regions of the viewport to compare, read from Chromium's layout: the whole page, each text
// element whose own text uses a web font, each icon, the chart.
function regionsInPage() {
    const inView = (r) => r.width > 2 && r.height > 2 && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth;
    const box = (r, pad = 0) => ({
        x: Math.max(0, Math.floor(r.left - pad)),
        y: Math.max(0, Math.floor(r.top - pad)),
        right: Math.min(innerWidth, Math.ceil(r.right + pad)),
        bottom: Math.min(innerHeight, Math.ceil(r.bottom + pad)),
    });
    const regions = [{ kind: 'page', name: 'viewport', ...box({ left: 0, top: 0, right: innerWidth, bottom: innerHeight }) }];
    for (const element of document.querySelectorAll('h1, h2, h3, p, li, label, button, a')) {
        const r = element.getBoundingClientRect();
        if (inView(r) && element.textContent.trim()) regions.push({ kind: 'text', name: element.localName + ' ' + element.textContent.trim().slice(0, 30), ...box(r) });
    }
    for (const icon of document.querySelectorAll('i.fas')) {
        const r = icon.getBoundingClientRect();
        if (inView(r)) regions.push({ kind: 'icon', name: [...icon.classList].find((c) => c.startsWith('fa-')), ...box(r, 2) });
    }
    const chart = document.getElementById('roiChart').getBoundingClientRect();
    if (inView(chart)) regions.push({ kind: 'chart', name: 'roiChart', ...box(chart) });
    return regions.filter((r) => r.right - r.x >= 4 && r.bottom - r.y >= 4);
}

// Chromium's pictures at the page widths the window had (its width less its scroll bar), so that
// the layouts line up; the media queries see the same breakpoints at either width.
async function chromiumShots(folder, pageWidths) {
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
    const regions = {};
    try {
        for (const width of WIDTHS) {
            const viewport = { width: pageWidths[width], height: HEIGHT };
            const context = await browser.newContext({ viewport, ignoreHTTPSErrors: true });
            const page = await context.newPage();
            await page.goto(PAGE_URL, { waitUntil: 'load' });
            await page.waitForFunction(() => document.getElementById('futureValue').textContent === '$35,513.50');
            await page.evaluate(() => document.fonts.ready);
            await page.waitForFunction(() => window.Chart && !Chart.getChart('roiChart')?.animating);
            for (const place of PLACES) {
                await page.evaluate(`(async (place) => { ${SHOT_STATE} })('${place}')`);
                await page.waitForTimeout(300);
                await page.screenshot({ path: path.join(folder, `chromium-${width}-${place}.png`) });
                regions[`${width}-${place}`] = await page.evaluate(regionsInPage);
            }
            await context.close();
        }
    } finally {
        await browser.close();
    }
    return regions;
}

// The window's pictures with the CDN in one mode; true when they were taken.
function windowShots(folder, mode) {
    writeFileSync(control, mode + '\n');
    const shots = path.join(folder, mode);
    mkdirSync(shots, { recursive: true });
    // The output goes to a file: the engine's helper processes may outlive the program a while and
    // would hold a pipe open.
    const log = path.join(shots, 'window.log');
    const output = openSync(log, 'w');
    const run = spawnSync(windowTest, ['--gtest_filter=WindowShots.*'], {
        env: { ...process.env, KESTROVA_SCREEN_DIR: shots },
        stdio: ['ignore', output, output],
        timeout: 120000,
    });
    closeSync(output);
    if (run.status === 0) return true;
    console.error(`the window's pictures with CDN mode ${mode} failed:\n${readFileSync(log, 'utf8')}`);
    return false;
}

function readPng(file) {
    return PNG.sync.read(readFileSync(file));
}

// Mean difference of the blocks' average colours inside the region, 0 to 255.
function regionScore(a, b, region, block) {
    let total = 0;
    let blocks = 0;
    for (let y0 = region.y; y0 < region.bottom; y0 += block) {
        for (let x0 = region.x; x0 < region.right; x0 += block) {
            const sums = [0, 0, 0, 0, 0, 0];
            let count = 0;
            for (let y = y0; y < Math.min(y0 + block, region.bottom); y++) {
                for (let x = x0; x < Math.min(x0 + block, region.right); x++) {
                    const i = (y * a.width + x) * 4;
                    for (let c = 0; c < 3; c++) {
                        sums[c] += a.data[i + c];
                        sums[c + 3] += b.data[i + c];
                    }
                    count++;
                }
            }
            for (let c = 0; c < 3; c++) total += Math.abs(sums[c] - sums[c + 3]) / count;
            blocks += 3;
        }
    }
    return blocks ? total / blocks : 0;
}

// For each kind: the worst region's score and name, and the number of regions over the limit.
function compare(folder, mode, regions) {
    const byKind = {};
    for (const [shot, list] of Object.entries(regions)) {
        const reference = readPng(path.join(folder, `chromium-${shot}.png`));
        const window = readPng(path.join(folder, mode, `window-${shot}.png`));
        if (window.width !== reference.width || window.height !== reference.height) {
            throw new Error(`${mode} ${shot}: window picture ${window.width}x${window.height}, Chromium's ${reference.width}x${reference.height}`);
        }
        for (const region of list) {
            const { block, limit } = KINDS[region.kind];
            const score = regionScore(reference, window, region, block);
            const kind = (byKind[region.kind] ??= { worst: 0, where: '', over: 0, regions: 0 });
            kind.regions++;
            if (score > limit) kind.over++;
            if (score >= kind.worst) Object.assign(kind, { worst: score, where: `${shot} ${region.name}` });
        }
    }
    return byKind;
}

const folder = process.env.KESTROVA_SHOTS_OUT || mkdtempSync(path.join(os.tmpdir(), 'kestrova-shots-'));
mkdirSync(folder, { recursive: true });
let failed = false;
try {
    const taken = MODES.filter(({ mode }) => windowShots(folder, mode));
    if (taken.length !== MODES.length) failed = true;
    if (!taken.some(({ mode }) => mode === 'plain')) throw new Error('no pictures of the window with the plain CDN');
    const pageWidths = Object.fromEntries(WIDTHS.map((width) => [width, readPng(path.join(folder, 'plain', `window-${width}-top.png`)).width]));
    writeFileSync(control, 'plain\n');
    const regions = await chromiumShots(folder, pageWidths);
    for (const { mode, fails } of taken) {
        const byKind = compare(folder, mode, regions);
        console.log(`CDN mode ${mode}: ${fails.length ? `must differ in ${fails.join(', ')}` : 'must match everywhere'}`);
        for (const [kind, result] of Object.entries(byKind)) {
            console.log(
                `  ${kind.padEnd(6)} limit ${String(KINDS[kind].limit).padStart(3)}  worst ${result.worst.toFixed(1).padStart(5)}` +
                    ` (${result.where})  over the limit: ${result.over} of ${result.regions}`,
            );
        }
        const wrong = Object.entries(byKind).filter(([kind, result]) => (fails.includes(kind) ? result.over === 0 : !fails.length && result.over > 0));
        for (const [kind] of wrong) {
            console.error(
                fails.includes(kind)
                    ? `  FAIL: with ${mode} no ${kind} region differs from Chromium's: the comparison cannot see that file missing`
                    : `  FAIL: the window differs from Chromium in ${kind} regions`,
            );
        }
        const missingKinds = fails.filter((kind) => !byKind[kind]);
        for (const kind of missingKinds) console.error(`  FAIL: no ${kind} region in the pictures`);
        if (wrong.length || missingKinds.length) failed = true;
    }
} finally {
    if (!process.env.KESTROVA_SHOTS_OUT) rmSync(folder, { recursive: true, force: true });
    else console.log(`pictures kept in ${folder}`);
}
process.exit(failed ? 1 : 0);
