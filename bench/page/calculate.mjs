// Times one calculateROI run in headless Chromium for periods of 25, 30 and 100 years: read the
// six fields, compute, write the panel, destroy the old chart and build and draw the new one
// (the chart draws synchronously), start the box animation. Prints the median, the 10th and the
// 90th percentile of many runs. Target: a median under 8 ms for 100 years.
//
// Then the worst inputs found for one calculation (edge values of every field, periods far past
// 100 years), each in a fresh page: the slowest of its runs, and how much the script heap grew over
// the page's own (collected first) during one calculation, read before any collection can run.
// Target: at most 100 ms and 50 MB for each.
//
//   node bench/page/calculate.mjs [runs]      (uses tests/page/node_modules)
import os from 'node:os';
import { launchBrowser, openPage } from '../../tests/page/helpers.mjs';

const runs = Number(process.argv[2]) || 200;
const warmUp = 20;

function percentile(sorted, q) {
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const browser = await launchBrowser();
try {
    const { page } = await openPage(browser);
    console.log(
        `calculateROI in Chromium ${browser.version()}: ${runs} runs after ${warmUp} warm-up runs, ` +
            `load average ${os.loadavg()[0].toFixed(2)} on ${os.cpus().length} cores`,
    );
    console.log('years  points/series  median ms  p10 ms  p90 ms');
    for (const years of [25, 30, 100]) {
        const samples = await page.evaluate(
            async ([period, count, warm]) => {
                document.getElementById('investmentPeriod').value = String(period);
                const times = [];
                for (let i = 0; i < warm + count; i++) {
                    const start = performance.now();
                    await window.calculateROI();
                    if (i >= warm) times.push(performance.now() - start);
                }
                return times;
            },
            [years, runs, warmUp],
        );
        const sorted = samples.sort((a, b) => a - b);
        const f = (x) => x.toFixed(2);
        console.log(
            `${String(years).padStart(5)}  ${String(years * 12 + 1).padStart(13)}  ${f(percentile(sorted, 0.5)).padStart(9)}  ` +
                `${f(percentile(sorted, 0.1)).padStart(6)}  ${f(percentile(sorted, 0.9)).padStart(6)}`,
        );
    }

    const MAX = '1.7976931348623157e308';
    const worst = [
        ['initial investment 1e308', { initialInvestment: '1e308' }],
        ['initial investment 1e306', { initialInvestment: '1e306' }],
        ['period 100', { investmentPeriod: '100' }],
        ['period 101', { investmentPeriod: '101' }],
        ['period 10^7', { investmentPeriod: '10000000' }],
        ['period 2^31-1', { investmentPeriod: '2147483647' }],
        ['period 10^300', { investmentPeriod: '1' + '0'.repeat(300) }],
        ['return 1000000, period 80', { annualReturn: '1000000', investmentPeriod: '80' }],
        ['return -300, period 100', { annualReturn: '-300', investmentPeriod: '100' }],
        ['every field at the largest double', { initialInvestment: MAX, silverPrice: MAX, investmentPeriod: MAX,
            annualReturn: MAX, inflationRate: MAX, managementFees: MAX }],
    ];
    console.log('\nworst inputs, 20 runs each in a fresh page:');
    console.log('input                                  slowest ms  heap growth MB');
    for (const [name, values] of worst) {
        const { page: fresh, context } = await openPage(browser);
        const cdp = await context.newCDPSession(fresh);
        let slowest = 0;
        let growth = 0;
        for (let run = 0; run < 20; run++) {
            await cdp.send('HeapProfiler.collectGarbage');
            const before = (await cdp.send('Runtime.getHeapUsage')).usedSize;
            const took = await fresh.evaluate(async (entries) => {
                for (const [id, value] of entries) document.getElementById(id).value = value;
                const start = performance.now();
                await window.calculateROI();
                return performance.now() - start;
            }, Object.entries(values));
            const after = (await cdp.send('Runtime.getHeapUsage')).usedSize;
            slowest = Math.max(slowest, took);
            growth = Math.max(growth, (after - before) / 2 ** 20);
        }
        console.log(`${name.padEnd(37)}  ${slowest.toFixed(2).padStart(10)}  ${growth.toFixed(2).padStart(14)}`);
        await context.close();
    }
} finally {
    await browser.close();
}
