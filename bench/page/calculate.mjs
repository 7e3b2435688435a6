// Times one calculateROI run in headless Chromium for periods of 25, 30 and 100 years: read the
// six fields, compute, write the panel, destroy the old chart and build and draw the new one
// (the chart draws synchronously), start the box animation. Prints the median, the 10th and the
// 90th percentile of many runs. Target: a median under 8 ms for 100 years.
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
} finally {
    await browser.close();
}
