// The projection chart drawn by the real Chart.js build the page pins, and the page without it.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, readPanel, calculateWith, CHART_URL } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

const shared = sharedBrowser();

// The chart's data and resolved settings, as plain values.
function readChart(page) {
    return page.evaluate(() => {
        const chart = Chart.getChart('roiChart');
        const scale = (id) => ({
            type: chart.scales[id].type,
            grid: chart.scales[id].options.grid.color,
            ticks: chart.scales[id].options.ticks.color,
            labels: chart.scales[id].ticks.map((tick) => [tick.value, tick.label]),
        });
        return {
            type: chart.config.type,
            datasets: chart.data.datasets.map((dataset) => ({
                label: dataset.label,
                borderColor: dataset.borderColor,
                backgroundColor: dataset.backgroundColor,
                borderWidth: dataset.borderWidth,
                fill: dataset.fill,
                tension: dataset.tension,
                radii: [dataset.pointRadius, dataset.pointHoverRadius, dataset.pointHitRadius],
                x: dataset.data.map((point) => point.x),
                y: dataset.data.map((point) => point.y),
            })),
            options: {
                responsive: chart.options.responsive,
                maintainAspectRatio: chart.options.maintainAspectRatio,
                parsing: chart.options.parsing,
                legend: [
                    chart.options.plugins.legend.display,
                    chart.options.plugins.legend.labels.color,
                    chart.options.plugins.legend.labels.font.size,
                ],
                tooltip: [chart.options.plugins.tooltip.mode, chart.options.plugins.tooltip.intersect],
            },
            size: [chart.width, chart.height, chart.canvas.parentElement.clientHeight],
            x: scale('x'),
            y: scale('y'),
        };
    });
}

describe('with the default inputs', () => {
    let page;
    let context;
    let errors;
    let chart;
    before(async () => {
        ({ page, context, errors } = await openPage(shared.browser));
        chart = await readChart(page);
    });
    after(() => context.close());

    test('two filled, smoothed line series in their colours', () => {
        assert.equal(chart.type, 'line');
        assert.deepEqual(
            chart.datasets.map(({ x, y, ...settings }) => settings),
            [
                {
                    label: 'Investment Value',
                    borderColor: 'rgb(59, 130, 246)',
                    backgroundColor: 'rgba(59, 130, 246, 0.1)',
                    borderWidth: 3,
                    fill: true,
                    tension: 0.35,
                    radii: [0, 4, 10],
                },
                {
                    label: 'Inflation-Adjusted Value',
                    borderColor: 'rgb(168, 85, 247)',
                    backgroundColor: 'rgba(168, 85, 247, 0.1)',
                    borderWidth: 3,
                    fill: true,
                    tension: 0.35,
                    radii: [0, 4, 10],
                },
            ],
        );
        assert.deepEqual(chart.options, {
            responsive: true,
            maintainAspectRatio: false,
            parsing: false,
            legend: [true, '#0f172a', 12],
            tooltip: ['index', false],
        });
        assert.deepEqual(errors, []);
    });

    test('the chart fills its fixed-height box', () => {
        const [, height, boxHeight] = chart.size;
        assert.equal(height, boxHeight);
        assert.ok(chart.size[0] > 300);
    });

    test('one point per month from year 0 to 25; the ends match the panel', async () => {
        const [investment, adjusted] = chart.datasets;
        assert.equal(investment.x.length, 301);
        assert.equal(adjusted.x.length, 301);
        investment.x.forEach((x, month) => assert.equal(x, month / 12));
        assert.deepEqual(adjusted.x, investment.x);
        assert.equal(investment.y[0], 10000);
        assert.equal(adjusted.y[0], 10000);

        const panel = await readPanel(page);
        const dollars = (value) =>
            '$' + value.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
        assert.equal(dollars(investment.y[300]), panel.futureValue);
        assert.equal(adjusted.y[300].toFixed(2), '19155.65');
        // The panel's real ROI is computed from that same deflated end value.
        assert.equal((((adjusted.y[300] - 10000) / 10000) * 100).toFixed(2) + '%', panel.inflationAdjustedROI);
    });

    test('x ticks read "Year N" at whole years, y ticks are dollars', () => {
        assert.equal(chart.x.type, 'linear');
        assert.deepEqual(
            [chart.x.grid, chart.x.ticks, chart.y.grid, chart.y.ticks],
            ['rgba(15, 23, 42, 0.08)', 'rgba(15, 23, 42, 0.85)', 'rgba(15, 23, 42, 0.08)', 'rgba(15, 23, 42, 0.85)'],
        );
        const xLabels = chart.x.labels.map(([, label]) => label);
        assert.ok(xLabels.includes('Year 0') && xLabels.includes('Year 25'), xLabels.join('|'));
        for (const [value, label] of chart.x.labels) {
            assert.equal(label, Number.isInteger(value) ? 'Year ' + value : '');
        }
        const yLabels = chart.y.labels.map(([, label]) => label);
        assert.ok(yLabels.includes('$10,000') && yLabels.includes('$35,000'), yLabels.join('|'));
        for (const [value, label] of chart.y.labels) {
            assert.equal(label, '$' + value.toLocaleString('en-US'));
        }
    });

    test('hovering at year 12.5 shows both series for that month', async () => {
        await page.locator('#roiChart').scrollIntoViewIfNeeded();
        const target = await page.evaluate(() => {
            const chart = Chart.getChart('roiChart');
            const box = chart.canvas.getBoundingClientRect();
            return {
                x: box.left + chart.scales.x.getPixelForValue(12.5),
                y: box.top + (chart.chartArea.top + chart.chartArea.bottom) / 2,
            };
        });
        await page.mouse.move(target.x, target.y);
        await page.waitForFunction(() => Chart.getChart('roiChart').tooltip.title?.length > 0);
        const tooltip = await page.evaluate(() => {
            const { tooltip } = Chart.getChart('roiChart');
            return { title: tooltip.title, lines: tooltip.body.map((item) => item.lines) };
        });
        assert.deepEqual(tooltip, {
            title: ['Year 12.50'],
            lines: [['Investment Value: $18,845.03'], ['Inflation-Adjusted Value: $13,840.39']],
        });
    });
});

describe('shapes and rebuilds', () => {
    let page;
    let context;
    before(async () => {
        ({ page, context } = await openPage(shared.browser));
    });
    after(() => context.close());

    test('an empty inflation field makes the two lines coincide', async () => {
        await calculateWith(page, { inflationRate: '' });
        const [investment, adjusted] = (await readChart(page)).datasets;
        assert.deepEqual(adjusted.y, investment.y);
        assert.ok(investment.y[300] > investment.y[0]);
    });

    test('return equal to fees: a flat investment line and a falling real line', async () => {
        await calculateWith(page, { inflationRate: '2.5', annualReturn: '0.5', managementFees: '0.5' });
        const [investment, adjusted] = (await readChart(page)).datasets;
        assert.ok(investment.y.every((y) => y === 10000));
        adjusted.y.slice(1).forEach((y, index) => assert.ok(y < adjusted.y[index], `month ${index + 1}`));
    });

    for (const [period, points] of [
        ['1', 13],
        ['30', 361],
        ['100', 1201],
    ]) {
        test(`a period of ${period} gives ${points} points per series`, async () => {
            await calculateWith(page, { annualReturn: '5.7', managementFees: '0.5', investmentPeriod: period });
            const { datasets, x } = await readChart(page);
            assert.deepEqual(
                datasets.map((d) => [d.x.length, d.x.at(-1)]),
                [
                    [points, Number(period)],
                    [points, Number(period)],
                ],
            );
            for (const [value, label] of x.labels) {
                assert.equal(label, Number.isInteger(value) ? 'Year ' + value : '');
            }
            if (period === '1') assert.ok(x.labels.some(([, label]) => label === ''), 'fractional ticks stay unlabelled');
        });
    }

    test('each calculation destroys the old chart; a failed validation keeps it', async () => {
        const result = await page.evaluate(async () => {
            const first = Chart.getChart('roiChart');
            await window.calculateROI();
            const second = Chart.getChart('roiChart');
            document.getElementById('silverPrice').value = '';
            await window.calculateROI();
            const third = Chart.getChart('roiChart');
            return {
                replaced: first !== second,
                oldDestroyed: first.canvas === null,
                kept: third === second && second.canvas !== null,
                instances: Object.keys(Chart.instances).length,
            };
        });
        assert.deepEqual(result, { replaced: true, oldDestroyed: true, kept: true, instances: 1 });
    });
});

describe('without the chart library', () => {
    const cases = [
        ['unreachable', { chart: 'missing' }],
        ['refused by its integrity check', { chart: 'tampered' }],
        ['offline: no remote resource at all', { refuse: ['https://'] }],
    ];
    for (const [name, options] of cases) {
        test(`${name}: the panel still fills and later edits still work`, async () => {
            const { page, context, errors, log } = await openPage(shared.browser, options);
            try {
                if (options.chart === 'tampered') assert.ok(log.served.includes(CHART_URL));
                assert.equal(await page.evaluate(() => typeof window.Chart), 'undefined');
                assert.deepEqual(await readPanel(page), {
                    ouncesOwned: '118.05 oz',
                    futureValue: '$35,513.50',
                    totalROI: '255.14%',
                    inflationAdjustedROI: '91.56%',
                    netProfit: '$25,513.50',
                    totalClass: 'text-xl font-bold text-green-400',
                    adjustedClass: 'text-xl font-bold text-green-400',
                });
                // The chart step failed, so the boxes were not animated.
                const opacities = await page.evaluate(() =>
                    Array.from(document.getElementById('results').children).map((box) => box.style.opacity),
                );
                assert.deepEqual(opacities, ['', '', '']);

                const field = page.locator('#silverPrice');
                await field.selectText();
                await field.pressSequentially('50');
                await page.waitForFunction(() => document.getElementById('ouncesOwned').textContent === '200.00 oz');
                assert.deepEqual(errors, []);
            } finally {
                await context.close();
            }
        });
    }
});
