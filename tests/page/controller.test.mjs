// The page controller on the local path: results and their formats, validation toasts, the
// debounce, the keyboard and the clamp of negative input. Timing runs on Playwright's fake clock.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import {
    pauseClock,
    DEFAULT_PANEL,
    GREEN,
    RED,
    YELLOW,
    panelRow,
    readPanel,
    readToasts,
    calculateWith,
    countPanelWrites,
    panelWrites,
    DEFAULTS,
    FIELD_IDS,
} from './helpers.mjs';
import { sharedBrowser, pagePerTest, test } from './suite.mjs';

const VALIDATION = 'Please enter valid positive values for all required fields';
const TOAST = (colour) => `fixed top-4 right-4 p-4 rounded-lg shadow-lg z-50 ${colour} text-white`;

const shared = sharedBrowser();
let page;

// Every test starts from a freshly loaded page with the defaults computed and the clock paused.
pagePerTest(shared, { clock: true }, async (opened) => {
    ({ page } = opened);
    await pauseClock(page);
    await countPanelWrites(page);
});

async function typeInto(id, text) {
    const field = page.locator('#' + id);
    await field.selectText();
    await field.pressSequentially(text);
}

test('load computes the defaults once, both ROI values green', async () => {
    assert.deepEqual(await readPanel(page), DEFAULT_PANEL);
    const values = await page.evaluate((ids) => ids.map((id) => document.getElementById(id).value), FIELD_IDS);
    assert.deepEqual(values, Object.values(DEFAULTS));
    await page.clock.runFor(2000);
    assert.equal(await panelWrites(page), 0);
});

describe('result formats', () => {
    const cases = [
        {
            name: 'return equal to fees: flat value, yellow zero ROI, red real ROI',
            values: { annualReturn: '5.7', managementFees: '5.7' },
            panel: ['118.05 oz', '$10,000.00', '0.00%', '-46.06%', '$0.00', YELLOW, RED],
        },
        {
            name: 'fees above return: a loss with the dollar sign before the minus',
            values: { annualReturn: '0.5', managementFees: '1.5' },
            panel: ['118.05 oz', '$7,778.21', '-22.22%', '-58.05%', '$-2,221.79', RED, RED],
        },
        {
            name: 'overflow to infinity',
            values: { annualReturn: '1000000', investmentPeriod: '80' },
            panel: ['118.05 oz', '$∞', 'Infinity%', 'Infinity%', '$∞', GREEN, GREEN],
        },
        {
            name: 'infinity over infinity gives NaN in yellow',
            values: { annualReturn: '1e300', inflationRate: '1e300', investmentPeriod: '2' },
            panel: ['118.05 oz', '$∞', 'Infinity%', 'NaN%', '$∞', GREEN, YELLOW],
        },
        {
            name: 'a fractional period reads as its integer part (2.9 -> 2)',
            values: { investmentPeriod: '2.9' },
            panel: ['118.05 oz', '$11,067.04', '10.67%', '5.34%', '$1,067.04', GREEN, GREEN],
        },
        {
            name: 'a period above the field maximum is computed as typed (45)',
            values: { investmentPeriod: '45' },
            panel: ['118.05 oz', '$97,883.23', '878.83%', '222.21%', '$87,883.23', GREEN, GREEN],
        },
        {
            name: 'empty optional fields read as 0',
            values: { annualReturn: '', inflationRate: '', managementFees: '' },
            panel: ['118.05 oz', '$10,000.00', '0.00%', '0.00%', '$0.00', YELLOW, YELLOW],
        },
        {
            name: 'a loss above a thousand dollars is grouped',
            values: { initialInvestment: '1234567.891', annualReturn: '0', managementFees: '100', investmentPeriod: '1' },
            panel: ['14574.05 oz', '$0.00', '-100.00%', '-100.00%', '$-1,234,567.89', RED, RED],
        },
    ];
    for (const { name, values, panel } of cases) {
        test(name, async () => {
            await calculateWith(page, values);
            assert.deepEqual(await readPanel(page), panelRow(panel));
        });
    }

    test('magnitudes of 1e21 and more: exponent form when fixed, full grouping with dollars', async () => {
        await calculateWith(page, { annualReturn: '1000000', investmentPeriod: '30' });
        const panel = await readPanel(page);
        assert.match(panel.totalROI, /^1\.00298931061084\d*e\+122%$/);
        assert.match(panel.inflationAdjustedROI, /^4\.781678171484\d*e\+121%$/);
        // 1.003e124 written out: 125 digits in groups of three.
        assert.match(panel.futureValue, /^\$10(,\d{3}){41}\.00$/);
        assert.match(panel.futureValue, /^\$10,029,893,106,108,4/);
        assert.equal(panel.netProfit, panel.futureValue);
    });
});

describe('validation', () => {
    const cases = [
        ['silverPrice', ''],
        ['silverPrice', '0'],
        ['initialInvestment', ''],
        ['initialInvestment', '0'],
        ['investmentPeriod', '0'],
        ['investmentPeriod', '0.9'],
        ['investmentPeriod', ''],
    ];
    for (const [id, value] of cases) {
        test(`${id} = "${value}" raises the red toast and leaves the panel as it was`, async () => {
            await calculateWith(page, { [id]: value });
            assert.deepEqual(await readToasts(page), [
                { className: TOAST('bg-red-500'), text: VALIDATION, opacity: '0', transform: 'translateX(100%)', transition: '' },
            ]);
            assert.deepEqual(await readPanel(page), DEFAULT_PANEL);
            assert.equal(await panelWrites(page), 0);
        });
    }

    test('a toast slides in after 10 ms, out at 3 s and is removed 300 ms later', async () => {
        await page.evaluate(() => showNotification('Saved', 'success'));
        const toast = (opacity, transform, transition) => [
            { className: TOAST('bg-green-500'), text: 'Saved', opacity, transform, transition },
        ];
        assert.deepEqual(await readToasts(page), toast('0', 'translateX(100%)', ''));
        await page.clock.runFor(9);
        assert.deepEqual(await readToasts(page), toast('0', 'translateX(100%)', ''));
        await page.clock.runFor(1);
        assert.deepEqual(await readToasts(page), toast('1', 'translateX(0px)', 'all 0.3s ease-out'));
        await page.clock.runFor(2989);
        assert.deepEqual(await readToasts(page), toast('1', 'translateX(0px)', 'all 0.3s ease-out'));
        await page.clock.runFor(1);
        assert.deepEqual(await readToasts(page), toast('0', 'translateX(100%)', 'all 0.3s ease-in'));
        await page.clock.runFor(299);
        assert.equal((await readToasts(page)).length, 1);
        await page.clock.runFor(1);
        assert.deepEqual(await readToasts(page), []);
    });

    test('toast types, text conversion and independent toasts', async () => {
        await page.evaluate(() => {
            showNotification('<b>not markup</b>', 'error');
            showNotification(42, 'success');
            showNotification('plain');
            showNotification('other', 'warning');
        });
        await page.clock.runFor(1000);
        const toasts = await readToasts(page);
        assert.deepEqual(
            toasts.map(({ className, text }) => [className, text]),
            [
                [TOAST('bg-red-500'), '<b>not markup</b>'],
                [TOAST('bg-green-500'), '42'],
                [TOAST('bg-blue-500'), 'plain'],
                [TOAST('bg-blue-500'), 'other'],
            ],
        );
        assert.equal(await page.evaluate(() => document.querySelectorAll('body > div.fixed b').length), 0);
        await page.clock.runFor(2300);
        assert.deepEqual(await readToasts(page), []);
    });
});

describe('input handling', () => {
    test('a burst of edits runs one calculation 120 ms after the last one', async () => {
        await typeInto('initialInvestment', '20000');
        await page.clock.runFor(100);
        await typeInto('silverPrice', '100');
        await page.clock.runFor(119);
        assert.equal(await panelWrites(page), 0);
        await page.clock.runFor(1);
        assert.equal(await panelWrites(page), 1);
        assert.equal((await readPanel(page)).ouncesOwned, '200.00 oz');
        await page.clock.runFor(1000);
        assert.equal(await panelWrites(page), 1);
    });

    test('Enter in a field calculates at once; the pending debounce still fires', async () => {
        await typeInto('silverPrice', '50');
        await page.locator('#silverPrice').press('Enter');
        assert.equal(await panelWrites(page), 1);
        assert.equal((await readPanel(page)).ouncesOwned, '200.00 oz');
        await page.clock.runFor(120);
        assert.equal(await panelWrites(page), 2);
    });

    test('holding Enter in a field calculates once per key repeat', async () => {
        await page.locator('#silverPrice').focus();
        for (let i = 0; i < 4; i++) await page.keyboard.down('Enter');
        await page.keyboard.up('Enter');
        await page.clock.runFor(1000);
        assert.equal(await panelWrites(page), 4);
    });

    const ctrlCases = [
        ['Control+Enter in a field', '#annualReturn', 'Control+Enter'],
        ['Meta+Enter in a field', '#annualReturn', 'Meta+Enter'],
        ['Control+Enter outside the fields', 'body', 'Control+Enter'],
    ];
    for (const [name, selector, keys] of ctrlCases) {
        test(`${name} runs exactly one calculation`, async () => {
            await page.evaluate(() => {
                document.getElementById('annualReturn').value = '0.5';
                window.__prevented = [];
                window.addEventListener('keydown', (event) => window.__prevented.push(event.defaultPrevented));
            });
            await page.locator(selector).press(keys);
            await page.clock.runFor(1000);
            assert.equal(await panelWrites(page), 1);
            assert.equal((await readPanel(page)).futureValue, '$10,000.00');
            // The default action is suppressed (so an engine that would also send a keypress for
            // Enter does not run the field's own Enter handling).
            assert.deepEqual(await page.evaluate(() => window.__prevented.slice(-1)), [true]);
        });
    }

    test('Escape empties every field and keeps the results until the next edit', async () => {
        const chartBefore = await page.evaluate(() => {
            window.__chartBefore = Chart.getChart('roiChart');
            return window.__chartBefore.data.datasets[0].data.length;
        });
        await page.locator('#annualReturn').press('Escape');
        await page.clock.runFor(1000);
        const values = await page.evaluate((ids) => ids.map((id) => document.getElementById(id).value), FIELD_IDS);
        assert.deepEqual(values, ['', '', '', '', '', '']);
        assert.deepEqual(await readPanel(page), DEFAULT_PANEL);
        assert.equal(await panelWrites(page), 0);
        assert.equal(await page.evaluate(() => Chart.getChart('roiChart') === window.__chartBefore), true);
        assert.equal(chartBefore, 301);

        // The next keystroke recalculates from the emptied form: the required fields are missing.
        await page.locator('#initialInvestment').pressSequentially('5');
        await page.clock.runFor(120);
        assert.deepEqual(
            (await readToasts(page)).map((t) => t.text),
            [VALIDATION],
        );
        assert.deepEqual(await readPanel(page), DEFAULT_PANEL);
    });

    for (const id of FIELD_IDS) {
        test(`typing -3 into ${id} turns it into 0 at once`, async () => {
            await typeInto(id, '-3');
            assert.equal(await page.locator('#' + id).inputValue(), '0');
            await page.clock.runFor(120);
            const required = ['initialInvestment', 'silverPrice', 'investmentPeriod'].includes(id);
            assert.deepEqual(
                (await readToasts(page)).map((t) => t.text),
                required ? [VALIDATION] : [],
            );
            assert.equal(await panelWrites(page), required ? 0 : 1);
        });
    }

    test('a change event alone schedules a recalculation', async () => {
        await page.evaluate(() => {
            const field = document.getElementById('managementFees');
            field.value = '5.7';
            field.dispatchEvent(new Event('change'));
        });
        await page.clock.runFor(119);
        assert.equal(await panelWrites(page), 0);
        await page.clock.runFor(1);
        assert.equal((await readPanel(page)).totalROI, '0.00%');
    });
});

test('the result boxes replay their entrance, staggered by 100 ms', async () => {
    await page.evaluate(() => window.calculateROI());
    const boxes = () =>
        page.evaluate(() =>
            Array.from(document.getElementById('results').children).map((box) => [
                box.style.opacity,
                box.style.transform,
                [box.style.transitionProperty, box.style.transitionDuration, box.style.transitionTimingFunction].join(' '),
            ]),
        );
    // The transition stays from the first run, so the reset itself is animated.
    const shown = ['1', 'translateY(0px)', 'all 0.5s ease-out'];
    const hidden = ['0', 'translateY(20px)', 'all 0.5s ease-out'];
    assert.deepEqual(await boxes(), [hidden, hidden, hidden]);
    await page.clock.runFor(0);
    assert.deepEqual(await boxes(), [shown, hidden, hidden]);
    await page.clock.runFor(100);
    assert.deepEqual(await boxes(), [shown, shown, hidden]);
    await page.clock.runFor(100);
    assert.deepEqual(await boxes(), [shown, shown, shown]);
});
