// When the gold buttons pulse: only on screen, in a focused window and a visible document, and
// never for a user who asks for reduced motion.
import assert from 'node:assert/strict';
import { openPage } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

const shared = sharedBrowser();

const BUTTONS = ['.btn-gold', '.btn-gold-dark'];

// The play state of each button's pulse, or 'none' when it has none.
function pulses(page) {
    return page.evaluate((selectors) =>
        selectors.map((selector) => {
            const pulse = document
                .querySelector(selector)
                .getAnimations()
                .find((animation) => animation.animationName === 'goldPulse');
            return pulse ? pulse.playState : 'none';
        }),
    BUTTONS);
}

// Waits until the pulses reach `expected` (the observer reports after a frame), then checks them.
async function expectPulses(page, expected) {
    await page
        .waitForFunction(
            ([selectors, wanted]) =>
                selectors.every((selector, i) => {
                    const pulse = document
                        .querySelector(selector)
                        .getAnimations()
                        .find((animation) => animation.animationName === 'goldPulse');
                    return (pulse ? pulse.playState : 'none') === wanted[i];
                }),
            [BUTTONS, expected],
            { timeout: 5000 },
        )
        .catch(() => {});
    assert.deepEqual(await pulses(page), expected);
}

function scrollTo(page, where) {
    return page.evaluate((target) => {
        if (target === 'top') window.scrollTo(0, 0);
        else if (target === 'bottom') window.scrollTo(0, document.documentElement.scrollHeight);
        else document.querySelector(target).scrollIntoView({ block: 'center' });
    }, where);
}

// The document's visibility as the engine would report it for a minimised or hidden window.
function setHidden(page, hidden) {
    return page.evaluate((value) => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
        Object.defineProperty(document, 'visibilityState', {
            configurable: true,
            get: () => (value ? 'hidden' : 'visible'),
        });
        document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
}

test('a button pulses only while it is on screen', async () => {
    const { page, context } = await openPage(shared.browser);
    try {
        // At the window's size both buttons are below the fold.
        await expectPulses(page, ['paused', 'paused']);
        await scrollTo(page, '.btn-gold');
        await expectPulses(page, ['running', 'paused']);
        await scrollTo(page, 'bottom');
        await expectPulses(page, ['paused', 'running']);
        await scrollTo(page, 'top');
        await expectPulses(page, ['paused', 'paused']);
    } finally {
        await context.close();
    }
});

test('nothing pulses while the window is unfocused or the document hidden', async () => {
    const { page, context } = await openPage(shared.browser, { viewport: { width: 1200, height: 8000 } });
    try {
        // Tall enough for both buttons to be on screen at once.
        await expectPulses(page, ['running', 'running']);
        await page.evaluate(() => window.dispatchEvent(new Event('blur')));
        await expectPulses(page, ['paused', 'paused']);
        await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        await expectPulses(page, ['running', 'running']);

        await setHidden(page, true);
        await expectPulses(page, ['paused', 'paused']);
        // Focus coming back to a hidden document does not restart it.
        await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        await expectPulses(page, ['paused', 'paused']);
        await setHidden(page, false);
        await expectPulses(page, ['running', 'running']);
    } finally {
        await context.close();
    }
});

test('reduced motion removes the pulse, and it comes back with the rules above', async () => {
    const { page, context } = await openPage(shared.browser);
    try {
        await scrollTo(page, '.btn-gold');
        await expectPulses(page, ['running', 'paused']);
        await page.emulateMedia({ reducedMotion: 'reduce' });
        await expectPulses(page, ['none', 'none']);
        const still = await page.evaluate(() => getComputedStyle(document.querySelector('.btn-gold')).animationName);
        assert.equal(still, 'none');
        await page.emulateMedia({ reducedMotion: 'no-preference' });
        await expectPulses(page, ['running', 'paused']);
    } finally {
        await context.close();
    }
});
