// Shared set-up for the page tests and the page benchmark: headless Chromium through
// playwright-core, the page opened from src/index.html, and every remote resource the page asks
// for served from the npm packages installed in tests/page/node_modules. Any other outside
// request is aborted at once.
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '../..');
export const MODULES = path.join(here, 'node_modules');
export const PAGE_URL = pathToFileURL(path.join(ROOT, 'src', 'index.html')).href;

export const CDN = 'https://cdn.jsdelivr.net/npm/';
export const FONT_CSS_HOST = 'https://fonts.googleapis.com/';
export const FONT_FILE_HOST = 'https://fonts.gstatic.com/';
export const CHART_URL = CDN + 'chart.js@4.4.1/dist/chart.umd.js';

const CONTENT_TYPES = {
    '.css': 'text/css; charset=utf-8',
    '.js': 'application/javascript; charset=utf-8',
    '.woff2': 'font/woff2',
    '.woff': 'font/woff',
    '.ttf': 'font/ttf',
};

// The font packages standing in for the two Google Fonts families.
const FONT_PACKAGES = {
    Fraunces: '@fontsource/fraunces',
    'Source Sans 3': '@fontsource/source-sans-3',
};

export function contentType(file) {
    return CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
}

function installedVersion(name) {
    const manifest = path.join(MODULES, name, 'package.json');
    return existsSync(manifest) ? JSON.parse(readFileSync(manifest, 'utf8')).version : null;
}

// https://cdn.jsdelivr.net/npm/<name>@<version>/<file> -> the file of that installed package,
// or null when the name, the exact version or the file is not installed.
export function cdnFile(url) {
    if (!url.startsWith(CDN)) return null;
    const match = /^((?:@[^/@]+\/)?[^/@]+)@([^/]+)\/(.+)$/.exec(url.slice(CDN.length).split(/[?#]/)[0]);
    if (!match) return null;
    const [, name, version, file] = match;
    if (installedVersion(name) !== version) return null;
    const full = path.join(MODULES, name, file);
    if (!full.startsWith(path.join(MODULES, name) + path.sep) || !existsSync(full)) return null;
    return full;
}

// The families a css2 request asks for: [{ family, axes, weights }].
export function parseFontRequest(url) {
    const params = new URL(url).searchParams;
    return params.getAll('family').map((familyParam) => {
        const [family, axisPart = ''] = familyParam.split(':');
        const [axes = '', values = ''] = axisPart.split('@');
        const names = axes ? axes.split(',') : [];
        const weightIndex = names.indexOf('wght');
        const weights = values
            ? values.split(';').map((tuple) => Number(tuple.split(',')[weightIndex]))
            : [400];
        return { family, axes: names, weights, tuples: values ? values.split(';') : [] };
    });
}

export function fontStylesheet(url) {
    const faces = [];
    for (const { family, weights } of parseFontRequest(url)) {
        const pkg = FONT_PACKAGES[family];
        if (!pkg) return null;
        const stem = pkg.split('/')[1];
        for (const weight of weights) {
            const file = `${stem}-latin-${weight}-normal.woff2`;
            if (!existsSync(path.join(MODULES, pkg, 'files', file))) return null;
            faces.push(
                `@font-face {\n  font-family: '${family}';\n  font-style: normal;\n  font-weight: ${weight};\n` +
                    `  font-display: swap;\n  src: url(${FONT_FILE_HOST}s/${stem}/${file}) format('woff2');\n}`,
            );
        }
    }
    return faces.join('\n');
}

export function fontFile(url) {
    const match = /^s\/([a-z0-9-]+)\/([a-z0-9-]+\.woff2)$/.exec(url.slice(FONT_FILE_HOST.length));
    if (!match) return null;
    const pkg = Object.values(FONT_PACKAGES).find((name) => name.endsWith('/' + match[1]));
    const full = pkg && path.join(MODULES, pkg, 'files', match[2]);
    return full && existsSync(full) ? full : null;
}

const CORS = { 'access-control-allow-origin': '*' };

// Routes every http(s) request of the context. `chart` is 'ok' (the real library), 'missing'
// (request aborted) or 'tampered' (one byte changed, so the integrity check refuses it);
// requests whose address starts with an entry of `refuse` are aborted (['https://'] is offline);
// files at the addresses in `tamper` are served with one byte changed, as `chart: 'tampered'`.
// Returns the log of served and aborted addresses.
export async function routeResources(context, { chart = 'ok', refuse = [], tamper = [] } = {}) {
    const log = { served: [], aborted: [] };
    await context.route(/^https?:/, async (route) => {
        const url = route.request().url();
        const abort = () => {
            log.aborted.push(url);
            return route.abort('internetdisconnected');
        };
        if (url === CHART_URL && chart === 'missing') return abort();
        if (refuse.some((prefix) => url.startsWith(prefix))) return abort();
        if (url.startsWith(FONT_CSS_HOST + 'css2?')) {
            const css = fontStylesheet(url);
            if (css === null) return abort();
            log.served.push(url);
            return route.fulfill({ status: 200, headers: { ...CORS, 'content-type': CONTENT_TYPES['.css'] }, body: css });
        }
        const file = cdnFile(url) || (url.startsWith(FONT_FILE_HOST) ? fontFile(url) : null);
        if (!file) return abort();
        let body = readFileSync(file);
        if ((url === CHART_URL && chart === 'tampered') || tamper.includes(url)) {
            body = Buffer.from(body);
            body[body.length - 2] ^= 1;
        }
        log.served.push(url);
        return route.fulfill({ status: 200, headers: { ...CORS, 'content-type': contentType(file) }, body });
    });
    return log;
}

export const CHROMIUM_ARGS = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
];

// Playwright hides scrollbars in headless mode unless asked not to (`scrollbars: true`). With
// `scriptHeapMb`, each page's script heap ends there: a page that allocates without end crashes
// its own renderer at that size instead of growing until the machine runs out of memory.
export function launchBrowser({ scrollbars = false, scriptHeapMb = null } = {}) {
    const heap = scriptHeapMb ? [`--js-flags=--max-old-space-size=${scriptHeapMb}`] : [];
    return chromium.launch({
        executablePath: '/usr/bin/chromium',
        args: [...CHROMIUM_ARGS, ...heap],
        ignoreDefaultArgs: scrollbars ? ['--hide-scrollbars'] : [],
    });
}

// Opens the page in a fresh context. Options:
//   viewport     { width, height } (1200 x 900, the window's size, by default)
//   chart, refuse, tamper  see routeResources
//   initScript   a function (with `initArg`) run before any page script, e.g. a bridge stub
//   clock        install Playwright's fake clock before the page loads
//   javaScript   false to look at the document as written
//   waitForResults  wait for the first calculation (default true when scripts run)
//   forcedColors, colorScheme  Playwright's emulation of a high-contrast theme ('active') and
//                the light or dark scheme it is drawn from (by default neither is emulated)
// Returns { context, page, log, errors } where errors collects uncaught page errors.
export async function openPage(browser, options = {}) {
    const {
        viewport = { width: 1200, height: 900 },
        chart = 'ok',
        refuse = [],
        tamper = [],
        initScript = null,
        initArg = undefined,
        clock = false,
        javaScript = true,
        waitForResults = javaScript,
        forcedColors = 'none',
        colorScheme = 'light',
    } = options;
    const context = await browser.newContext({ viewport, javaScriptEnabled: javaScript, forcedColors, colorScheme });
    const log = await routeResources(context, { chart, refuse, tamper });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    if (initScript) await page.addInitScript(initScript, initArg);
    if (clock) await page.clock.install();
    await page.goto(PAGE_URL, { waitUntil: 'load' });
    if (waitForResults) {
        await page.waitForFunction(() => document.getElementById('ouncesOwned').textContent !== '0');
    }
    return { context, page, log, errors };
}

// With the fake clock installed: let every timer already due (first calculation, box animation)
// fire, then stop the clock so that time moves only through page.clock.runFor.
export async function pauseClock(page) {
    const now = await page.evaluate(() => Date.now());
    await page.clock.pauseAt(now + 5000);
}

export const PANEL_IDS = ['ouncesOwned', 'futureValue', 'totalROI', 'inflationAdjustedROI', 'netProfit'];
export const FIELD_IDS = [
    'initialInvestment',
    'silverPrice',
    'investmentPeriod',
    'annualReturn',
    'inflationRate',
    'managementFees',
];
export const DEFAULTS = {
    initialInvestment: '10000',
    silverPrice: '84.71',
    investmentPeriod: '25',
    annualReturn: '5.7',
    inflationRate: '2.5',
    managementFees: '0.5',
};

// The same defaults as the native command's input: what the page sends in calculate_roi.
export const DEFAULT_INPUT = {
    initial_investment: 10000,
    silver_price: 84.71,
    investment_period: 25,
    annual_return: 5.7,
    inflation_rate: 2.5,
    management_fees: 0.5,
};

// The five panel texts and the class lists of the two ROI spans.
export function readPanel(page) {
    return page.evaluate((ids) => {
        const panel = {};
        for (const id of ids) panel[id] = document.getElementById(id).textContent;
        panel.totalClass = document.getElementById('totalROI').className;
        panel.adjustedClass = document.getElementById('inflationAdjustedROI').className;
        return panel;
    }, PANEL_IDS);
}

// The ROI spans' class lists by colour, and the panel for the default inputs.
export const GREEN = 'text-xl font-bold text-green-400';
export const RED = 'text-xl font-bold text-red-400';
export const YELLOW = 'text-xl font-bold text-yellow-400';
export const DEFAULT_PANEL = {
    ouncesOwned: '118.05 oz',
    futureValue: '$35,513.50',
    totalROI: '255.14%',
    inflationAdjustedROI: '91.56%',
    netProfit: '$25,513.50',
    totalClass: GREEN,
    adjustedClass: GREEN,
};

// The panel a case expects, written as one row: the five texts in panel order, then the two class
// lists; in the shape readPanel returns.
export function panelRow([ouncesOwned, futureValue, totalROI, inflationAdjustedROI, netProfit, totalClass, adjustedClass]) {
    return { ouncesOwned, futureValue, totalROI, inflationAdjustedROI, netProfit, totalClass, adjustedClass };
}

// Sets field values directly (no events) and runs one calculation, awaiting it.
export function calculateWith(page, values) {
    return page.evaluate(async (entries) => {
        for (const [id, value] of entries) document.getElementById(id).value = value;
        await window.calculateROI();
    }, Object.entries(values));
}

// Counts every write of the panel from now on: each calculation that reaches the panel replaces
// the text node of `ouncesOwned` once.
export function countPanelWrites(page) {
    return page.evaluate(() => {
        window.__panelWrites = 0;
        new MutationObserver((records) => {
            window.__panelWrites += records.length;
        }).observe(document.getElementById('ouncesOwned'), { childList: true });
    });
}

export function panelWrites(page) {
    return page.evaluate(() => window.__panelWrites);
}

// The toasts currently in the body, with their classes, text and inline styles (the transition
// spelt out in its longhands, as the shorthand's serialisation drops "all").
export function readToasts(page) {
    return page.evaluate(() =>
        Array.from(document.body.children)
            .filter((element) => element.tagName === 'DIV' && element.classList.contains('fixed'))
            .map((element) => ({
                className: element.className,
                text: element.textContent,
                opacity: element.style.opacity,
                transform: element.style.transform,
                transition: element.style.transitionProperty
                    ? [element.style.transitionProperty, element.style.transitionDuration, element.style.transitionTimingFunction].join(' ')
                    : '',
            })),
    );
}
