// The page under a high-contrast theme (Windows' contrast themes; Chromium's forced colours, which
// WebView2 applies the same way): every text, icon, field and chart label stays visible, and so
// does the focus ring of every field and link. Read from the pixels Chromium draws, not from
// computed styles: forced colours drop backgrounds, shadows and gradients at paint time, and the
// chart's labels are canvas drawing that no style reaches.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { PNG } from 'pngjs';
import { openPage, calculateWith, pauseClock } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

const shared = sharedBrowser();

// The two kinds of contrast theme: light text on black ("Night sky", "Aquatic") and dark text on
// white ("Desert"); Chromium picks its forced palette from the colour scheme.
const SCHEMES = ['dark', 'light'];
const NETWORKS = { online: {}, offline: { refuse: ['https://'] } };

// A region counts as visible when some pixel in it stands out from the region's most common
// colour (its background) by at least this contrast ratio, the WCAG minimum for large text and
// for the parts of controls. Text drawn in the background's colour, or hidden under a layer,
// leaves a region near 1:1.
const MIN_CONTRAST = 3;

function luminance([r, g, b]) {
    const channel = (value) => {
        const c = value / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(a, b) {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
}

function pixelsOf(png, { x, y, width, height }) {
    const pixels = [];
    const left = Math.max(0, Math.floor(x));
    const top = Math.max(0, Math.floor(y));
    const right = Math.min(png.width, Math.ceil(x + width));
    const bottom = Math.min(png.height, Math.ceil(y + height));
    for (let row = top; row < bottom; row++) {
        for (let column = left; column < right; column++) {
            const at = (row * png.width + column) * 4;
            pixels.push([png.data[at], png.data[at + 1], png.data[at + 2]]);
        }
    }
    return pixels;
}

// The strongest contrast of any pixel of the region against the region's most common colour.
function regionContrast(png, box) {
    const pixels = pixelsOf(png, box);
    const counts = new Map();
    for (const pixel of pixels) counts.set(pixel.join(), (counts.get(pixel.join()) || 0) + 1);
    const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
    return Math.max(...pixels.map((pixel) => contrast(pixel, background)));
}

// The whole page in one viewport, so that every region is on screen at once and nothing scrolls.
async function wholePage(page) {
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    await page.setViewportSize({ width: 1200, height });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

async function screenshot(page, clip) {
    return PNG.sync.read(await page.screenshot({ animations: 'disabled', ...(clip ? { clip } : {}) }));
}

// What must be visible, in page pixels: every line of text (the hidden results summary aside),
// every icon, the value inside each field, and the chart's legend texts and both axes' labels.
function visibleRegions(page) {
    return page.evaluate(() => {
        const regions = [];
        const add = (what, r) => {
            if (r.width > 0 && r.height > 0) regions.push({ what, box: { x: r.left, y: r.top, width: r.width, height: r.height } });
        };
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        while (walker.nextNode()) {
            const node = walker.currentNode;
            const parent = node.parentElement;
            if (!node.textContent.trim() || parent.closest('script, .visually-hidden')) continue;
            const range = document.createRange();
            range.selectNodeContents(node);
            for (const rect of range.getClientRects()) add(`text "${node.textContent.trim().slice(0, 40)}"`, rect);
        }
        for (const icon of document.querySelectorAll('i')) add(`icon ${icon.className}`, icon.getBoundingClientRect());
        for (const field of document.querySelectorAll('input')) {
            const r = field.getBoundingClientRect();
            const style = getComputedStyle(field);
            const inset = (side) => parseFloat(style[`padding${side}`]) + parseFloat(style[`border${side}Width`]);
            add(`value of #${field.id}`, {
                left: r.left + inset('Left'),
                top: r.top + inset('Top'),
                width: r.width - inset('Left') - inset('Right'),
                height: r.height - inset('Top') - inset('Bottom'),
            });
        }
        const chart = window.Chart?.getChart('roiChart');
        if (chart) {
            const canvas = chart.canvas.getBoundingClientRect();
            const inCanvas = (what, { left, top, right, bottom }) =>
                add(what, { left: canvas.left + left, top: canvas.top + top, width: right - left, height: bottom - top });
            // The axes' boxes without the 4 px next to the plot, where the lines' 3 px strokes reach.
            const { x, y } = chart.scales;
            inCanvas('chart: x axis labels', { left: x.left, top: x.top + 4, right: x.right, bottom: x.bottom });
            inCanvas('chart: y axis labels', { left: y.left, top: y.top, right: y.right - 4, bottom: y.bottom });
            // Each legend entry is its colour box, then its text.
            const box = chart.legend.options.labels.boxWidth;
            for (const [index, hit] of chart.legend.legendHitBoxes.entries()) {
                inCanvas(`chart: legend text ${index + 1}`, {
                    left: hit.left + box + 2,
                    top: hit.top,
                    right: hit.left + hit.width,
                    bottom: hit.top + hit.height,
                });
            }
        }
        return regions;
    });
}

function faintRegions(png, regions) {
    return regions
        .map(({ what, box }) => ({ what, contrast: Number(regionContrast(png, box).toFixed(2)) }))
        .filter(({ contrast: ratio }) => ratio < MIN_CONTRAST);
}

// Once the result boxes' entrance has run (until then their text is partly transparent).
function resultBoxesShown(page) {
    return page.waitForFunction(() =>
        Array.from(document.getElementById('results').children).every((box) => getComputedStyle(box).opacity === '1'),
    );
}

describe('every text, icon, field value and chart label stays visible', () => {
    for (const colorScheme of SCHEMES) {
        for (const [network, options] of Object.entries(NETWORKS)) {
            test(`${colorScheme} contrast theme, ${network}`, async () => {
                const { page, context } = await openPage(shared.browser, { ...options, forcedColors: 'active', colorScheme });
                try {
                    assert.equal(await page.evaluate(() => matchMedia('(forced-colors: active)').matches), true);
                    await resultBoxesShown(page);
                    await wholePage(page);
                    const regions = await visibleRegions(page);
                    const chartRegions = regions.filter(({ what }) => what.startsWith('chart:')).length;
                    assert.equal(chartRegions, network === 'online' ? 4 : 0);
                    assert.deepEqual(faintRegions(await screenshot(page), regions), []);
                } finally {
                    await context.close();
                }
            });
        }
    }

    test('the error toast, dark contrast theme', async () => {
        const { page, context } = await openPage(shared.browser, { forcedColors: 'active', colorScheme: 'dark', clock: true });
        try {
            await pauseClock(page);
            await calculateWith(page, { initialInvestment: '0' });
            // The toast's entrance: its timer on the page clock, then a transition on real time.
            await page.clock.runFor(20);
            await page.waitForFunction(() => {
                const toast = document.querySelector('body > .fixed');
                return toast && getComputedStyle(toast).opacity === '1' && getComputedStyle(toast).transform === 'matrix(1, 0, 0, 1, 0, 0)';
            });
            const box = await page.locator('body > .fixed').boundingBox();
            const png = await screenshot(page);
            assert.ok(regionContrast(png, box) >= MIN_CONTRAST, `the toast's contrast: ${regionContrast(png, box)}`);
        } finally {
            await context.close();
        }
    });
});

describe('the focus ring', () => {
    for (const colorScheme of SCHEMES) {
        test(`${colorScheme} contrast theme: every field and link shows it when reached with Tab`, async () => {
            const { page, context } = await openPage(shared.browser, { forcedColors: 'active', colorScheme });
            try {
                await resultBoxesShown(page);
                await wholePage(page);
                const targets = await page.evaluate(() =>
                    Array.from(document.querySelectorAll('input, a[href]')).map((element) => {
                        const r = element.getBoundingClientRect();
                        return { id: element.id || element.textContent.trim(), x: r.left, y: r.top, width: r.width, height: r.height };
                    }),
                );
                const unfocused = await screenshot(page);
                const faint = [];
                for (const target of targets) {
                    await page.keyboard.press('Tab');
                    const focused = await page.evaluate(() => document.activeElement.id || document.activeElement.textContent.trim());
                    assert.equal(focused, target.id, 'the Tab order');
                    // The ring is drawn around the element: compare a margin of 6 px around it.
                    const area = { x: target.x - 6, y: target.y - 6, width: target.width + 12, height: target.height + 12 };
                    const before = pixelsOf(unfocused, area);
                    const after = pixelsOf(await screenshot(page), area);
                    const changed = after.filter((pixel, i) => contrast(pixel, before[i]) >= MIN_CONTRAST).length;
                    // At least a one-pixel line all the way round.
                    if (changed < 2 * (target.width + target.height)) faint.push({ id: target.id, changed });
                }
                assert.deepEqual(faint, []);
            } finally {
                await context.close();
            }
        });
    }
});
