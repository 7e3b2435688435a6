// Writes the screenshots in docs/screenshots: the page at the window's size and, full length, at
// a narrow width, once the fonts have loaded and the entrance animations have finished. Run by
// scripts/screenshots; not a test (it checks nothing beyond every resource being served).
//
//   node tests/page/screenshots.mjs
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage, ROOT } from './helpers.mjs';

const SHOTS = [
    { name: 'page-1200x900.png', viewport: { width: 1200, height: 900 }, fullPage: false },
    { name: 'page-760.png', viewport: { width: 760, height: 900 }, fullPage: true },
];

const directory = path.join(ROOT, 'docs', 'screenshots');
mkdirSync(directory, { recursive: true });
const browser = await launchBrowser({ scrollbars: true });
try {
    for (const { name, viewport, fullPage } of SHOTS) {
        const { page, context, log } = await openPage(browser, { viewport });
        try {
            if (log.aborted.length) throw new Error(`not served: ${log.aborted.join(', ')}`);
            await page.evaluate(() => document.fonts.ready);
            // Let the chart's and the result boxes' entrance animations finish.
            await page.waitForTimeout(1500);
            const file = path.join(directory, name);
            await page.screenshot({ path: file, fullPage, animations: 'disabled' });
            console.log(path.relative(ROOT, file));
        } finally {
            await context.close();
        }
    }
} finally {
    await browser.close();
}
