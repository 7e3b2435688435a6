// The controller's bridge path: when the host publishes window.__KESTROVA__, every calculation
// goes to `calculate_roi` through core.invoke. A stub records the calls and lets each test settle
// the replies in any order.
import assert from 'node:assert/strict';
import { DEFAULT_INPUT, DEFAULT_PANEL, GREEN, YELLOW, panelRow, readPanel, readToasts } from './helpers.mjs';
import { sharedBrowser, pagePerTest, test } from './suite.mjs';

// The native reply for the default inputs.
const DEFAULT_REPLY = {
    ounces_owned: 118.04981702278363,
    future_value: 35513.50159808071,
    total_roi: 255.13501598080705,
    inflation_adjusted_roi: 91.55648560396712,
    net_profit: 25513.501598080707,
};

function installBridgeStub() {
    const pending = [];
    window.__bridge = { calls: [], pending };
    window.__KESTROVA__ = {
        core: {
            invoke(command, args) {
                window.__bridge.calls.push({
                    command,
                    args: JSON.parse(JSON.stringify(args)),
                    boundToCore: this === window.__KESTROVA__.core,
                });
                return new Promise((resolve, reject) => pending.push({ resolve, reject }));
            },
        },
    };
}

const shared = sharedBrowser();
let page;

pagePerTest(shared, { initScript: installBridgeStub, waitForResults: false }, async (opened) => {
    ({ page } = opened);
    await waitForCalls(1);
});

function waitForCalls(count) {
    return page.waitForFunction((n) => window.__bridge.calls.length === n, count);
}

function calls() {
    return page.evaluate(() => window.__bridge.calls);
}

// Settles call `index` (0-based) and lets the controller finish with it.
async function settle(index, outcome, value) {
    await page.evaluate(
        async ([i, how, v]) => {
            window.__bridge.pending[i][how](v);
            await new Promise((resolve) => setTimeout(resolve, 0));
        },
        [index, outcome, value],
    );
}

// Starts one calculation with the given field values without waiting for its reply.
function startCalculation(values) {
    return page.evaluate((entries) => {
        for (const [id, value] of entries) document.getElementById(id).value = value;
        window.calculateROI();
    }, Object.entries(values));
}

test('load sends one calculate_roi call with the six inputs and shows its reply', async () => {
    assert.deepEqual(await calls(), [
        {
            command: 'calculate_roi',
            args: {
                input: DEFAULT_INPUT,
            },
            boundToCore: true,
        },
    ]);
    assert.equal((await readPanel(page)).ouncesOwned, '0');

    await settle(0, 'resolve', DEFAULT_REPLY);
    assert.deepEqual(await readPanel(page), DEFAULT_PANEL);
    const points = await page.evaluate(() => Chart.getChart('roiChart').data.datasets.map((d) => d.data.length));
    assert.deepEqual(points, [301, 301]);
});

test('the period goes out as an integer and the required fields are checked before any call', async () => {
    await settle(0, 'resolve', DEFAULT_REPLY);
    await startCalculation({ investmentPeriod: '2.9' });
    await waitForCalls(2);
    assert.equal((await calls())[1].args.input.investment_period, 2);

    await startCalculation({ investmentPeriod: '25', silverPrice: '' });
    assert.deepEqual(
        (await readToasts(page)).map((toast) => toast.text),
        ['Please enter valid positive values for all required fields'],
    );
    assert.equal((await calls()).length, 2);
});

test('a rejected call shows its text as a red toast and changes nothing else', async () => {
    await settle(0, 'resolve', DEFAULT_REPLY);
    const chartBefore = await page.evaluate(() => (window.__chart = Chart.getChart('roiChart')).id);
    await startCalculation({ annualReturn: '7' });
    await waitForCalls(2);
    const message = 'invalid args `input` for command `calculate_roi`: missing field `silver_price`';
    await settle(1, 'reject', message);
    const toasts = await readToasts(page);
    assert.deepEqual(
        toasts.map((toast) => [toast.className, toast.text]),
        [['fixed top-4 right-4 p-4 rounded-lg shadow-lg z-50 bg-red-500 text-white', message]],
    );
    assert.deepEqual(await readPanel(page), DEFAULT_PANEL);
    assert.equal(await page.evaluate(() => Chart.getChart('roiChart') === window.__chart), true);
    assert.ok(Number.isInteger(chartBefore));
});

// The native side writes a non-finite member as null; the panel shows what the page's own
// computation shows for the same inputs, and NaN where that would be finite.
const nullCases = [
    {
        name: 'overflow to infinity',
        values: { annualReturn: '1000000', investmentPeriod: '80' },
        reply: { ounces_owned: 118.04981702278363, future_value: null, total_roi: null, inflation_adjusted_roi: null, net_profit: null },
        panel: ['118.05 oz', '$∞', 'Infinity%', 'Infinity%', '$∞', GREEN, GREEN],
    },
    {
        name: 'infinity over infinity',
        values: { annualReturn: '1e300', inflationRate: '1e300', investmentPeriod: '2' },
        reply: { ounces_owned: 118.04981702278363, future_value: null, total_roi: null, inflation_adjusted_roi: null, net_profit: null },
        panel: ['118.05 oz', '$∞', 'Infinity%', 'NaN%', '$∞', GREEN, YELLOW],
    },
    {
        name: 'a null member that the page computes as finite',
        values: {},
        reply: { ...DEFAULT_REPLY, net_profit: null, total_roi: null },
        panel: ['118.05 oz', '$35,513.50', 'NaN%', '91.56%', '$NaN', YELLOW, GREEN],
    },
];
for (const { name, values, reply, panel } of nullCases) {
    test(`null members in the reply: ${name}`, async () => {
        await settle(0, 'resolve', DEFAULT_REPLY);
        await startCalculation(values);
        await waitForCalls(2);
        await settle(1, 'resolve', reply);
        assert.deepEqual(await readPanel(page), panelRow(panel));
    });
}

test('a late reply to an older calculation does not overwrite a newer one', async () => {
    await settle(0, 'resolve', DEFAULT_REPLY);
    await startCalculation({ silverPrice: '50' });
    await startCalculation({ silverPrice: '100' });
    await waitForCalls(3);
    const newer = { ounces_owned: 100, future_value: 20000, total_roi: 100, inflation_adjusted_roi: 50, net_profit: 10000 };
    await settle(2, 'resolve', newer);
    await settle(1, 'resolve', { ...newer, ounces_owned: 200 });
    assert.equal((await readPanel(page)).ouncesOwned, '100.00 oz');

    // A stale rejection is dropped as well.
    await startCalculation({ silverPrice: '40' });
    await startCalculation({ silverPrice: '80' });
    await waitForCalls(5);
    await settle(4, 'resolve', { ...newer, ounces_owned: 125 });
    await settle(3, 'reject', 'stale failure');
    assert.equal((await readPanel(page)).ouncesOwned, '125.00 oz');
    assert.deepEqual(await readToasts(page), []);
});
