// The page in the smallest window Windows' Text size setting leaves it. WebView2 lays the page
// out at the rasterization scale, monitor scale times text scale, so the 800 x 600 minimum window
// at 150 % text is about 533 x 400 CSS px, and at 225 %, the setting's largest, 356 x 267. There
// nothing may be cut off, lie over something else, or need a horizontal scroll.
import { describe } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, calculateWith, pauseClock } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

// With the scrollbar, as WebView2 shows it: the page's own 8 px one.
const shared = sharedBrowser({ scrollbars: true });

const SIZES = [
    { text: '150 %', viewport: { width: 533, height: 400 } },
    { text: '225 %', viewport: { width: 356, height: 267 } },
];

// Everything that must be seen whole: each line of text, each field, icon, link and the chart.
// Returns what is wrong: [problem, what, ...details].
function layoutProblems(page) {
    return page.evaluate(() => {
        const viewport = document.documentElement.clientWidth;
        const describe = (node) => {
            const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
            const name = element.tagName.toLowerCase() + (element.id ? `#${element.id}` : '');
            return node.nodeType === Node.TEXT_NODE ? `${name} "${node.textContent.trim().slice(0, 30)}"` : name;
        };
        const items = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        while (walker.nextNode()) {
            const node = walker.currentNode;
            if (!node.textContent.trim() || node.parentElement.closest('script, .visually-hidden')) continue;
            const range = document.createRange();
            range.selectNodeContents(node);
            for (const rect of range.getClientRects()) items.push({ node, rect });
        }
        for (const element of document.querySelectorAll('input, i, a, canvas')) {
            items.push({ node: element, rect: element.getBoundingClientRect() });
        }

        // Without the utility sheet the body keeps the browser's 8 px margin beside its width of
        // 100 %, so the whole page stands 8 px to the right (the style sheet's tests note the same).
        const shift = parseFloat(getComputedStyle(document.body).marginLeft);
        const problems = [];
        if (document.documentElement.scrollWidth - shift > viewport) {
            problems.push(['horizontal scroll', 'page', document.documentElement.scrollWidth, viewport]);
        }
        for (const { node, rect } of items) {
            if (rect.width === 0 || rect.height === 0) continue;
            if (rect.left < -0.5 || rect.right > viewport + shift + 0.5) {
                problems.push(['beyond the window', describe(node), Math.round(rect.left), Math.round(rect.right)]);
            }
            // Cut off by a box that clips its content (the body and root are the window's edge).
            const start = node.nodeType === Node.ELEMENT_NODE ? node.parentElement : node.parentElement;
            for (let box = start; box && box !== document.body; box = box.parentElement) {
                const style = getComputedStyle(box);
                if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
                const clip = box.getBoundingClientRect();
                if (rect.left < clip.left - 0.5 || rect.right > clip.right + 0.5 || rect.top < clip.top - 0.5 || rect.bottom > clip.bottom + 0.5) {
                    problems.push(['cut off', describe(node), describe(box)]);
                }
            }
        }
        for (const field of document.querySelectorAll('input')) {
            if (field.scrollWidth > field.clientWidth) problems.push(['value cut off', describe(field)]);
        }
        // Two things overlap when neither holds the other and they share more than the pixel or
        // two by which a line's glyph box may exceed its line height.
        for (let i = 0; i < items.length; i++) {
            for (let j = i + 1; j < items.length; j++) {
                const [a, b] = [items[i], items[j]];
                if (a.node === b.node || a.node.contains(b.node) || b.node.contains(a.node)) continue;
                const width = Math.min(a.rect.right, b.rect.right) - Math.max(a.rect.left, b.rect.left);
                const height = Math.min(a.rect.bottom, b.rect.bottom) - Math.max(a.rect.top, b.rect.top);
                if (width > 1 && height > 2) problems.push(['overlap', describe(a.node), describe(b.node)]);
            }
        }
        return problems;
    });
}

describe('the smallest window at a larger text size', () => {
    for (const { text, viewport } of SIZES) {
        for (const [network, options] of Object.entries({ online: {}, offline: { refuse: ['https://'] } })) {
            test(`${text} text, ${viewport.width} x ${viewport.height} CSS px, ${network}`, async () => {
                const { page, context } = await openPage(shared.browser, { ...options, viewport });
                try {
                    assert.equal(await page.evaluate(() => document.documentElement.clientWidth), viewport.width - 8);
                    assert.deepEqual(await layoutProblems(page), []);
                } finally {
                    await context.close();
                }
            });
        }

        test(`${text} text: the error toast stays inside the window`, async () => {
            const { page, context } = await openPage(shared.browser, { viewport, clock: true });
            try {
                await pauseClock(page);
                await calculateWith(page, { initialInvestment: '0' });
                await page.clock.runFor(20);
                await page.waitForFunction(() => getComputedStyle(document.querySelector('body > .fixed')).transform === 'matrix(1, 0, 0, 1, 0, 0)');
                const toast = await page.evaluate(() => {
                    const r = document.querySelector('body > .fixed').getBoundingClientRect();
                    return { left: r.left >= 0, right: r.right <= document.documentElement.clientWidth, top: r.top >= 0 };
                });
                assert.deepEqual(toast, { left: true, right: true, top: true });
            } finally {
                await context.close();
            }
        });
    }
});
