// Every value the six fields can hold gives a calculation that ends: the panel as the same inputs
// give it without the chart library, and a chart the library can finish (or none, its text
// alternative saying why). Each page's script heap is bounded, so that a calculation that
// allocates without end crashes its own renderer early instead of taking the machine's memory, and
// each calculation has a deadline, so that one that never ends fails by its name.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, readPanel, calculateWith, DEFAULTS } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

const shared = sharedBrowser({ scriptHeapMb: 256 });

// Far beyond what one calculation takes even on a loaded two-core machine (milliseconds): only a
// calculation that never ends reaches it.
const CALCULATION_DEADLINE_MS = 20_000;

// Runs one calculation with `values` (the other fields at the defaults), failing with `what` if
// the page crashes or gives no answer by the deadline.
async function calculateBounded(page, values, what) {
    let timer;
    const deadline = new Promise((_, reject) => {
        timer = setTimeout(
            () => reject(new Error(`${what}: no answer within ${CALCULATION_DEADLINE_MS} ms`)),
            CALCULATION_DEADLINE_MS,
        );
    });
    const crashed = new Promise((_, reject) => page.once('crash', () => reject(new Error(`${what}: the page crashed`))));
    try {
        await Promise.race([calculateWith(page, { ...DEFAULTS, ...values }), deadline, crashed]);
    } finally {
        clearTimeout(timer);
    }
}

// What the chart shows, in plain values: per series its point count, its ends, whether its times
// rise, and the kinds of values it holds; the axes' tick values; the canvas's text alternative.
function readChartState(page) {
    return page.evaluate(() => {
        const canvas = document.getElementById('roiChart');
        const label = canvas.getAttribute('aria-label');
        const chart = Chart.getChart(canvas);
        if (!chart) return { drawn: false, label };
        const series = chart.data.datasets.map(({ data }) => ({
            count: data.length,
            firstX: data[0].x,
            lastX: data.at(-1).x,
            rising: data.every((point, index) => index === 0 || point.x > data[index - 1].x),
            finite: data.filter((point) => Number.isFinite(point.y)).length,
            gaps: data.filter((point) => Number.isNaN(point.y)).length,
        }));
        const ticks = (id) => chart.scales[id].ticks.map((tick) => tick.value);
        return { drawn: true, label, series, xTicks: ticks('x'), yTicks: ticks('y') };
    });
}

// What a finished chart must hold, whatever the inputs: points the library can place or gaps, at
// rising times from 0 to the period, at most 1,201 of them; few, finite ticks; a description.
function checkChart(state, period, what) {
    if (!state.drawn) {
        assert.match(state.label, /^Projection chart: not drawn, /, what);
        return;
    }
    for (const series of state.series) {
        assert.ok(series.count <= 1201, `${what}: ${series.count} points`);
        assert.equal(series.finite + series.gaps, series.count, `${what}: only numbers and gaps`);
        assert.ok(series.rising, `${what}: times rise`);
        assert.deepEqual([series.firstX, series.lastX], [0, period], `${what}: from 0 to the period`);
    }
    for (const ticks of [state.xTicks, state.yTicks]) {
        assert.ok(ticks.length >= 2 && ticks.length <= 30, `${what}: ${ticks.length} ticks`);
        assert.ok(ticks.every(Number.isFinite), `${what}: ticks ${ticks.join(', ')}`);
    }
    assert.match(state.label, /^Projection over /, what);
}

const MAX = '1.7976931348623157e308';

// [name, fields, what the chart shows: its points per series, or 'none']
const EDGE_ROWS = [
    ['initial investment 1e308', { initialInvestment: '1e308' }, 'none'],
    ['initial investment at the largest double', { initialInvestment: MAX }, 'none'],
    ['initial investment 1e300', { initialInvestment: '1e300' }, 301],
    ['initial investment at the smallest double', { initialInvestment: '5e-324' }, 301],
    ['silver price at the largest double', { silverPrice: MAX }, 301],
    ['silver price at the smallest double', { silverPrice: '5e-324' }, 301],
    ['period 1', { investmentPeriod: '1' }, 13],
    ['period 100', { investmentPeriod: '100' }, 1201],
    ['period 101', { investmentPeriod: '101' }, 1201],
    ['period 1000', { investmentPeriod: '1000' }, 1201],
    ['period 10^5', { investmentPeriod: '100000' }, 1201],
    ['period 10^7', { investmentPeriod: '10000000' }, 1201],
    ['period 2^31-1', { investmentPeriod: '2147483647' }, 1201],
    ['period 10^300', { investmentPeriod: '1' + '0'.repeat(300) }, 1201],
    ['period 10^308', { investmentPeriod: '1' + '0'.repeat(308) }, 'none'],
    ['return 1000000 over 80 years (overflows)', { annualReturn: '1000000', investmentPeriod: '80' }, 961],
    ['return and inflation 1e300 over 2 years', { annualReturn: '1e300', inflationRate: '1e300', investmentPeriod: '2' }, 25],
    ['return at the largest double', { annualReturn: MAX }, 301],
    ['return at minus the largest double', { annualReturn: '-' + MAX }, 301],
    ['return -300: a negative growth factor', { annualReturn: '-300' }, 301],
    ['inflation -100: deflated by zero', { inflationRate: '-100' }, 301],
    ['inflation at minus the largest double', { inflationRate: '-' + MAX }, 301],
    ['fees at the largest double', { managementFees: MAX }, 301],
    // Return and fees cancel out; only the deflated line comes within the chart's range.
    ['every field at the largest double', Object.fromEntries(Object.keys(DEFAULTS).map((id) => [id, MAX])), 13],
    // The period reads as 5 (its leading integer part).
    ['every field at the smallest double', Object.fromEntries(Object.keys(DEFAULTS).map((id) => [id, '5e-324'])), 61],
];

describe('edge inputs, each in a fresh page', () => {
    for (const [name, values, points] of EDGE_ROWS) {
        test(name, async () => {
            const online = await openPage(shared.browser);
            const offline = await openPage(shared.browser, { chart: 'missing' });
            try {
                await calculateBounded(online.page, values, name);
                await calculateBounded(offline.page, values, name + ' (offline)');
                assert.deepEqual(await readPanel(online.page), await readPanel(offline.page));

                const state = await readChartState(online.page);
                const period = parseInt(values.investmentPeriod ?? DEFAULTS.investmentPeriod, 10);
                checkChart(state, period, name);
                assert.equal(state.drawn ? state.series[0].count : 'none', points);
                assert.deepEqual(online.errors, []);
            } finally {
                await online.context.close();
                await offline.context.close();
            }
        });
    }

    test('periods up to 100 years keep one point per month', async () => {
        const { page, context } = await openPage(shared.browser);
        try {
            for (const period of [1, 2, 25, 30, 99, 100]) {
                await calculateBounded(page, { investmentPeriod: String(period) }, `period ${period}`);
                const xs = await page.evaluate(() => Chart.getChart('roiChart').data.datasets[0].data.map((p) => p.x));
                assert.deepEqual(
                    xs,
                    Array.from({ length: period * 12 + 1 }, (_, month) => month / 12),
                    `period ${period}`,
                );
            }
        } finally {
            await context.close();
        }
    });

    test('a longer period: 1,201 evenly spaced points ending at its end, drawn as the same curve', async () => {
        const { page, context } = await openPage(shared.browser);
        try {
            await calculateBounded(page, { investmentPeriod: '1000' }, 'period 1000');
            const points = await page.evaluate(() => Chart.getChart('roiChart').data.datasets[0].data);
            assert.equal(points.length, 1201);
            points.forEach((point, step) => {
                assert.ok(Math.abs(point.x - (step * 1000) / 1200) < 1e-9, `step ${step} at ${point.x}`);
                // The same growth as month by month: 10000 * 1.052^t.
                const expected = 10000 * Math.pow(1.052, point.x);
                assert.ok(Math.abs(point.y - expected) <= expected * 1e-12 || point.y === expected, `step ${step}`);
            });
            assert.equal(points.at(-1).x, 1000);
            const label = await page.evaluate(() => document.getElementById('roiChart').getAttribute('aria-label'));
            assert.match(label, /^Projection over 1000 years: investment value from \$10,000\.00 to \$/);
        } finally {
            await context.close();
        }
    });

    test('amounts beyond the chart are gaps, and the description says so', async () => {
        const { page, context } = await openPage(shared.browser);
        try {
            await calculateBounded(page, { annualReturn: '1000000', investmentPeriod: '80' }, 'overflow');
            const state = await readChartState(page);
            assert.ok(state.series[0].gaps > 0 && state.series[0].finite > 0, JSON.stringify(state.series));
            assert.match(state.label, /to \$∞; .*; amounts too large to draw are left out$/);
            // Back to the defaults: the whole chart again, described without the note.
            await calculateBounded(page, {}, 'defaults');
            const back = await readChartState(page);
            assert.deepEqual([back.series[0].count, back.series[0].gaps], [301, 0]);
            assert.doesNotMatch(back.label, /left out/);
        } finally {
            await context.close();
        }
    });
});

// A small, seedable generator (mulberry32): the same seed gives the same inputs.
function generator(seed) {
    let state = seed >>> 0;
    return () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

// One field's text: a number of any magnitude from 5e-324 to the largest double, either sign,
// or a value at an edge, or text a number field turns into nothing.
function randomFieldText(random) {
    const pick = (list) => list[Math.floor(random() * list.length)];
    const kind = random();
    if (kind < 0.15) return pick(['0', '', '-0', MAX, '-' + MAX, '5e-324', '1e308', 'abc', '1e400', '12..5']);
    if (kind < 0.35) return String(Math.floor(random() * 200));
    const exponent = Math.floor(random() * 632) - 324;
    const text = `${(1 + random() * 8.99).toFixed(3)}e${exponent}`;
    return random() < 0.2 ? '-' + text : text;
}

function randomPeriodText(random) {
    const kind = random();
    if (kind < 0.4) return String(1 + Math.floor(random() * 120));
    if (kind < 0.8) return String(Math.floor(Math.pow(10, random() * 12)));
    if (kind < 0.9) return String(2 ** 31 - 1 - Math.floor(random() * 10));
    return '9'.repeat(1 + Math.floor(random() * 400));
}

test('random inputs across the whole number range all finish', { timeout: 300_000 }, async () => {
    const seed = Number(process.env.KESTROVA_SEED) || Date.now() % 2 ** 31;
    const random = generator(seed);
    const { page, context, errors } = await openPage(shared.browser);
    let period = Number(DEFAULTS.investmentPeriod);
    try {
        for (let round = 0; round < 150; round++) {
            const values = {
                initialInvestment: randomFieldText(random),
                silverPrice: randomFieldText(random),
                investmentPeriod: randomPeriodText(random),
                annualReturn: randomFieldText(random),
                inflationRate: randomFieldText(random),
                managementFees: randomFieldText(random),
            };
            const what = `seed ${seed} (KESTROVA_SEED=${seed} to repeat), round ${round}, ${JSON.stringify(values)}`;
            await calculateBounded(page, values, what);
            // Inputs that fail validation leave the chart of the last calculation that passed.
            const read = await page.evaluate(() => readInputs());
            if (read.initialInvestment > 0 && read.silverPrice > 0 && read.investmentPeriod > 0) {
                period = read.investmentPeriod;
            }
            checkChart(await readChartState(page), period, what);
            assert.deepEqual(errors, [], what);
        }
    } finally {
        await context.close();
    }
});
