// Accessibility of the page in Chromium: axe-core's WCAG 2.1 A/AA and best-practice rules, online
// and with the CDNs unreachable; the roles and names in Chromium's own accessibility tree; the
// behaviour behind them (the settled results summary, fields marked invalid, the chart's text
// alternative, the legend); and that none of it changes what the page looks like. Timing runs on
// Playwright's fake clock; axe runs in an isolated script world, on real timers, so that a paused
// page clock holds a toast on screen while axe looks at it.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { openPage, pauseClock, calculateWith, MODULES } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

const AXE_SOURCE = readFileSync(path.join(MODULES, 'axe-core', 'axe.min.js'), 'utf8');
const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];

// The colours the page keeps although they fall below AA, with the ratios as axe reports them
// (cut to two decimals: 1.922, 2.766, 1.669 and 3.763). The README's accessibility section lists
// the same colours.
const KEPT_COLOURS = {
    // Total and inflation-adjusted ROI on the white results card (bold 20 px text, needs 3:1).
    roiAbove0: { fgColor: '#34d399', bgColor: '#ffffff', contrastRatio: 1.92 }, // green-400
    roiBelow0: { fgColor: '#f87171', bgColor: '#ffffff', contrastRatio: 2.76 }, // red-400
    roiZero: { fgColor: '#fbbf24', bgColor: '#ffffff', contrastRatio: 1.66 }, // yellow-400
    // The error toast: white 16 px text on red-500 (needs 4.5:1).
    errorToast: { fgColor: '#ffffff', bgColor: '#ef4444', contrastRatio: 3.76 },
};

const VALIDATION = 'Please enter valid positive values for all required fields';

const FIELDS = [
    ['initialInvestment', 'Initial Investment ($)'],
    ['silverPrice', 'Silver Price per Ounce ($)'],
    ['investmentPeriod', 'Investment Period (Years)'],
    ['annualReturn', 'Expected Annual Return (%)'],
    ['inflationRate', 'Inflation Rate (%)'],
    ['managementFees', 'Storage/Management Fees (%)'],
];

const DEFAULT_SUMMARY =
    'Investment results: Ounces of Silver: 118.05 oz; Future Value: $35,513.50; Total ROI: 255.14%; ' +
    'Inflation-Adjusted ROI: 91.56%; Net Profit: $25,513.50';
const DEFAULT_CHART =
    'Projection over 25 years: investment value from $10,000.00 to $35,513.50; ' +
    'inflation-adjusted value from $10,000.00 to $19,155.65';
const CHART_NOT_DRAWN = 'Projection chart: not drawn';

const NETWORKS = {
    online: {},
    // Every CDN unreachable: no utility sheet, icon font, web fonts or chart library.
    offline: { refuse: ['https://'] },
};

const shared = sharedBrowser();

// Once the result boxes' entrance has run: its timers on the page clock, then a CSS transition,
// which runs on real time. Until then the boxes are partly transparent, and so is their text.
async function resultBoxesShown(page) {
    await page.clock.runFor(300);
    await page.waitForFunction(() =>
        Array.from(document.getElementById('results').children).every((box) => getComputedStyle(box).opacity === '1'),
    );
}

// A fresh page with the defaults computed and settled, the clock paused, and a DevTools session.
async function freshPage(network) {
    const opened = await openPage(shared.browser, { ...NETWORKS[network], clock: true });
    await pauseClock(opened.page);
    await resultBoxesShown(opened.page);
    const cdp = await opened.context.newCDPSession(opened.page);
    return { ...opened, cdp };
}

async function runAxe(cdp) {
    const { frameTree } = await cdp.send('Page.getFrameTree');
    const { executionContextId } = await cdp.send('Page.createIsolatedWorld', {
        frameId: frameTree.frame.id,
        worldName: 'axe',
    });
    const evaluate = async (expression) => {
        const reply = await cdp.send('Runtime.evaluate', {
            expression,
            contextId: executionContextId,
            awaitPromise: true,
            returnByValue: true,
        });
        if (reply.exceptionDetails) throw new Error(JSON.stringify(reply.exceptionDetails));
        return reply.result.value;
    };
    await evaluate(AXE_SOURCE);
    const options = { runOnly: { type: 'tag', values: AXE_TAGS }, resultTypes: ['violations'] };
    return JSON.parse(await evaluate(`axe.run(document, ${JSON.stringify(options)}).then(JSON.stringify)`));
}

// Violations as [rule id, target, measured colours (contrast only)].
function describeViolations(result) {
    return result.violations.flatMap((violation) =>
        violation.nodes.map((node) => {
            const data = node.any.find((check) => check.id === 'color-contrast')?.data;
            const colours = data ? { fgColor: data.fgColor, bgColor: data.bgColor, contrastRatio: data.contrastRatio } : null;
            return [violation.id, node.target.join(' '), colours];
        }),
    );
}

const TOAST_TARGET = '.fixed';

// The states axe looks at: each sets the page up and says which kept colours it must find.
const STATES = [
    {
        name: 'defaults (both ROI values above 0)',
        setUp: async () => {},
        kept: { online: [['#totalROI', 'roiAbove0'], ['#inflationAdjustedROI', 'roiAbove0']] },
    },
    {
        name: 'return equal to fees (ROI 0 and below 0)',
        setUp: async (page) => {
            await calculateWith(page, { annualReturn: '0.5', managementFees: '0.5' });
            await resultBoxesShown(page);
        },
        kept: { online: [['#totalROI', 'roiZero'], ['#inflationAdjustedROI', 'roiBelow0']] },
    },
    {
        name: 'the error toast on screen, a field marked invalid',
        setUp: async (page) => {
            await calculateWith(page, { silverPrice: '' });
            await page.clock.runFor(20);
            // The slide-in is a CSS transition, which runs on real time.
            await page.waitForFunction(() => getComputedStyle(document.querySelector('.z-50')).opacity === '1');
        },
        kept: {
            online: [['#totalROI', 'roiAbove0'], ['#inflationAdjustedROI', 'roiAbove0'], [TOAST_TARGET, 'errorToast']],
        },
    },
];

describe('axe-core finds nothing but the kept colours', () => {
    for (const network of Object.keys(NETWORKS)) {
        for (const state of STATES) {
            test(`${network}: ${state.name}`, async () => {
                const { page, context, cdp, errors } = await freshPage(network);
                try {
                    await state.setUp(page);
                    const found = describeViolations(await runAxe(cdp));
                    const expected = (state.kept[network] || []).map(([target, colour]) => [
                        'color-contrast',
                        target,
                        KEPT_COLOURS[colour],
                    ]);
                    assert.deepEqual(found, expected);
                    assert.deepEqual(errors, []);
                } finally {
                    await context.close();
                }
            });
        }
    }
});

// Role, name and the properties asked for, of the element an expression gives, from Chromium's
// accessibility tree.
async function axNode(cdp, expression, properties = []) {
    const { result } = await cdp.send('Runtime.evaluate', { expression });
    assert.ok(result.objectId, expression);
    const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { objectId: result.objectId, fetchRelatives: false });
    const node = nodes[0];
    const row = [node.role?.value ?? '', node.name?.value ?? ''];
    for (const name of properties) {
        row.push(node.properties?.find((property) => property.name === name)?.value.value ?? null);
    }
    return row;
}

describe("Chromium's accessibility tree", () => {
    for (const network of Object.keys(NETWORKS)) {
        test(`${network}: names and roles`, async () => {
            const { page, context, cdp } = await freshPage(network);
            try {
                await page.evaluate(() => showNotification('Saved', 'success'));
                await calculateWith(page, { initialInvestment: '0' });
                const byId = (id) => `document.getElementById(${JSON.stringify(id)})`;
                const toast = (index) => `document.querySelectorAll('body > .z-50')[${index}]`;
                const rows = [
                    ...FIELDS.map(([id]) => [id, byId(id), ['invalid']]),
                    ['toast (info)', toast(0), []],
                    ['toast (error)', toast(1), []],
                    ['results summary', byId('resultsSummary'), ['live', 'atomic']],
                    ['chart', byId('roiChart'), []],
                    ['h1', "document.querySelector('h1')", []],
                    ['page header', "document.querySelector('header')", []],
                    ['intro card', "document.querySelector('.hero-band section')", []],
                    ['calculator and results', "document.querySelector('main')", []],
                    ['insights', byId('insights') + '.parentElement', []],
                    ['FAQ', "document.querySelectorAll('body > div.container > section')[1]", []],
                    ['call to action', "document.querySelector('.cta-band')", []],
                    ['legal band', "document.querySelector('.legal-band')", []],
                ];
                const table = [];
                for (const [what, expression, properties] of rows) {
                    table.push([what, ...(await axNode(cdp, expression, properties))]);
                }
                const summaryText = await page.evaluate(() => document.getElementById('resultsSummary').textContent);
                const toastTexts = await page.evaluate(() =>
                    Array.from(document.querySelectorAll('body > .z-50')).map((element) => element.textContent),
                );

                assert.deepEqual(table, [
                    // The invalid initial investment is marked; the other fields are not.
                    ...FIELDS.map(([id, label]) => [id, 'spinbutton', label, id === 'initialInvestment' ? 'true' : 'false']),
                    ['toast (info)', 'status', ''],
                    ['toast (error)', 'alert', ''],
                    ['results summary', 'status', '', 'polite', true],
                    ['chart', 'image', network === 'online' ? DEFAULT_CHART : CHART_NOT_DRAWN],
                    ['h1', 'heading', 'Kestrova'],
                    ['page header', 'banner', ''],
                    ['intro card', 'region', 'Calculate Your Silver Return on Investment'],
                    ['calculator and results', 'main', ''],
                    ['insights', 'region', 'Investment Insights'],
                    ['FAQ', 'region', 'Frequently Asked Questions'],
                    ['call to action', 'region', 'Ready to plan your silver purchase?'],
                    ['legal band', 'contentinfo', ''],
                ]);
                assert.equal(summaryText, DEFAULT_SUMMARY);
                assert.deepEqual(toastTexts, ['Saved', VALIDATION]);
            } finally {
                await context.close();
            }
        });
    }
});

describe('the additions leave the look unchanged', () => {
    for (const network of Object.keys(NETWORKS)) {
        test(`${network}: the page looks the same without its ARIA attributes and hidden summary`, async () => {
            const { page, context } = await openPage(shared.browser, { ...NETWORKS[network] });
            try {
                await page.evaluate(() => document.fonts.ready);
                // Past the first summary and the result boxes' entrance: the summary written, and
                // every box at the end of its transition.
                await page.waitForFunction(
                    () =>
                        document.getElementById('resultsSummary').textContent !== '' &&
                        Array.from(document.getElementById('results').children).every((box) => {
                            const style = getComputedStyle(box);
                            return style.opacity === '1' && ['none', 'matrix(1, 0, 0, 1, 0, 0)'].includes(style.transform);
                        }),
                );
                // The grain overlay is left out: Chromium draws its noise filter a little differently
                // from one full-page capture to the next, with nothing on the page changed.
                await page.addStyleTag({ content: '.silver-bg::before { visibility: hidden !important; }' });
                const shot = () => page.screenshot({ fullPage: true, animations: 'disabled' });
                const withThem = await shot();
                const removed = await page.evaluate(() => {
                    document.getElementById('resultsSummary').remove();
                    let count = 0;
                    for (const element of document.querySelectorAll('*')) {
                        for (const name of element.getAttributeNames()) {
                            if (name === 'role' || name.startsWith('aria-')) {
                                element.removeAttribute(name);
                                count += 1;
                            }
                        }
                    }
                    return count;
                });
                assert.ok(removed > 20, `${removed} attributes removed`);
                assert.ok(withThem.equals(await shot()), 'the screenshots differ');
            } finally {
                await context.close();
            }
        });
    }
});

describe('behaviour for assistive technology', () => {
    let page;
    let context;
    let errors;

    async function open() {
        ({ page, context, errors } = await freshPage('online'));
        // Counts every write of the summary from now on.
        await page.evaluate(() => {
            window.__summaryWrites = [];
            const summary = document.getElementById('resultsSummary');
            new MutationObserver(() => window.__summaryWrites.push(summary.textContent)).observe(summary, {
                childList: true,
                characterData: true,
                subtree: true,
            });
        });
    }
    async function close() {
        assert.deepEqual(errors, []);
        await context.close();
    }
    const summaryWrites = () => page.evaluate(() => window.__summaryWrites);
    const invalidFields = () =>
        page.evaluate(() => Array.from(document.querySelectorAll('[aria-invalid]')).map((e) => [e.id, e.getAttribute('aria-invalid')]));
    const chartLabel = () => page.evaluate(() => document.getElementById('roiChart').getAttribute('aria-label'));

    test('results are announced once they settle, not per keystroke, and only when they changed', async () => {
        await open();
        try {
            assert.deepEqual(await summaryWrites(), []);
            const field = page.locator('#investmentPeriod');
            await field.selectText();
            // Keys 400 ms apart: each one outlasts the 120 ms debounce and recalculates.
            await field.press('1');
            await page.clock.runFor(400);
            await field.press('0');
            await page.clock.runFor(120);
            assert.deepEqual(await page.evaluate(() => document.getElementById('futureValue').textContent), '$16,601.88');
            await page.clock.runFor(999);
            assert.deepEqual(await summaryWrites(), []);
            await page.clock.runFor(1);
            const tenYears =
                'Investment results: Ounces of Silver: 118.05 oz; Future Value: $16,601.88; Total ROI: 66.02%; ' +
                'Inflation-Adjusted ROI: 29.69%; Net Profit: $6,601.88';
            assert.deepEqual(await summaryWrites(), [tenYears]);
            assert.equal(
                await chartLabel(),
                'Projection over 10 years: investment value from $10,000.00 to $16,601.88; ' +
                    'inflation-adjusted value from $10,000.00 to $12,969.37',
            );

            // Leaving the field (its change event recalculates the same values) and Enter say nothing new.
            await field.press('Enter');
            await page.locator('#annualReturn').focus();
            await page.clock.runFor(2000);
            assert.deepEqual(await summaryWrites(), [tenYears]);
        } finally {
            await close();
        }
    });

    test('the summary stands at the end of the body, and the results section holds only its heading and panel', async () => {
        await open();
        try {
            const layout = await page.evaluate(() => {
                const names = (element) => Array.from(element.children).map((e) => e.tagName + (e.id ? '#' + e.id : ''));
                return {
                    body: names(document.body),
                    section: names(document.getElementById('results').parentElement),
                    summary: document.getElementById('resultsSummary').textContent,
                };
            });
            assert.deepEqual(layout.body, ['SECTION', 'DIV', 'SECTION', 'SECTION', 'SCRIPT', 'DIV#resultsSummary']);
            assert.deepEqual(layout.section, ['H2', 'DIV#results']);
            assert.equal(layout.summary, DEFAULT_SUMMARY);
        } finally {
            await close();
        }
    });

    test('a failing calculation marks the failing fields, cancels the pending announcement, and a good one clears them', async () => {
        await open();
        try {
            await calculateWith(page, { annualReturn: '6.7' });
            await page.clock.runFor(500);
            await calculateWith(page, { silverPrice: '', investmentPeriod: '0' });
            assert.deepEqual(await invalidFields(), [
                ['silverPrice', 'true'],
                ['investmentPeriod', 'true'],
            ]);
            await page.clock.runFor(2000);
            // The results of return 6.7 were superseded by the error before they settled.
            assert.deepEqual(await summaryWrites(), []);

            await calculateWith(page, { silverPrice: '84.71', investmentPeriod: '25' });
            assert.deepEqual(await invalidFields(), []);
            await page.clock.runFor(1000);
            const writes = await summaryWrites();
            assert.equal(writes.length, 1);
            assert.match(writes[0], /^Investment results: Ounces of Silver: 118\.05 oz; Future Value: \$44,989\.68;/);
        } finally {
            await close();
        }
    });

    test('a click on a legend entry hides no series', async () => {
        await open();
        try {
            const entry = await page.evaluate(() => {
                const box = roiChart.legend.legendHitBoxes[0];
                return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
            });
            await page.locator('#roiChart').click({ position: entry });
            await page.clock.runFor(100);
            const visible = await page.evaluate(() => [roiChart.isDatasetVisible(0), roiChart.isDatasetVisible(1)]);
            assert.deepEqual(visible, [true, true]);
        } finally {
            await close();
        }
    });
});
