// The page's own styles as Chromium computes them over the utility sheet, the narrow-screen
// layout, the gold buttons' hover, the grain overlay and the scrollbar.
import { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, CDN } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

const shared = sharedBrowser({ scrollbars: true });

function computed(page, selector, pseudo, properties) {
    return page.evaluate(
        ([sel, pse, props]) => {
            const style = getComputedStyle(document.querySelector(sel), pse);
            return Object.fromEntries(props.map((name) => [name, style[name]]));
        },
        [selector, pseudo, properties],
    );
}

const GOLD_SHADOW =
    'rgba(255, 255, 255, 0.4) 0px 1px 0px 0px inset, rgba(120, 53, 15, 0.3) 0px -1px 0px 0px inset, rgb(146, 64, 14) 0px 2px 0px 0px, rgba(180, 83, 9, 0.5) 0px 4px 12px -2px, rgba(245, 158, 11, 0.4) 0px 6px 16px -4px';
const GOLD_HOVER_SHADOW =
    'rgba(255, 255, 255, 0.5) 0px 1px 0px 0px inset, rgba(120, 53, 15, 0.25) 0px -1px 0px 0px inset, rgb(120, 53, 15) 0px 3px 0px 0px, rgba(180, 83, 9, 0.55) 0px 6px 16px -2px, rgba(245, 158, 11, 0.5) 0px 10px 24px -4px, rgba(251, 191, 36, 0.25) 0px 0px 20px 0px';
const DARK_SHADOW =
    'rgba(251, 191, 36, 0.5) 0px 4px 20px 0px, rgba(245, 158, 11, 0.4) 0px 2px 8px 0px, rgba(255, 255, 255, 0.5) 0px 1px 0px 0px inset, rgba(217, 119, 6, 0.2) 0px -1px 0px 0px inset, rgba(251, 191, 36, 0.2) 0px 0px 30px 0px';
const DARK_HOVER_SHADOW =
    'rgba(251, 191, 36, 0.6) 0px 8px 30px 0px, rgba(245, 158, 11, 0.5) 0px 4px 15px 0px, rgba(255, 255, 255, 0.6) 0px 1px 0px 0px inset, rgba(217, 119, 6, 0.2) 0px -1px 0px 0px inset, rgba(251, 191, 36, 0.35) 0px 0px 40px 0px';
const BAND_BORDER = '1px solid rgba(226, 232, 240, 0.9)';

describe('at the window size, 1200 x 900', () => {
    let page;
    let context;
    before(async () => {
        ({ page, context } = await openPage(shared.browser));
    });
    after(() => context.close());

    const rules = [
        [
            'body',
            null,
            {
                fontFamily: '"Source Sans 3", ui-sans-serif, system-ui, -apple-system, "Segoe UI", sans-serif',
                textRendering: 'geometricprecision',
                backgroundColor: 'rgb(245, 247, 251)',
                overflowX: 'hidden',
            },
        ],
        ['html', null, { overflowX: 'hidden' }],
        ['canvas', null, { maxWidth: '100%' }],
        ['h1', null, { fontFamily: 'Fraunces, ui-serif, Georgia, serif', fontSize: '48px', letterSpacing: '-0.96px' }],
        ['#calculator h2', null, { fontFamily: 'Fraunces, ui-serif, Georgia, serif', letterSpacing: '-0.48px' }],
        [
            '.silver-bg',
            '::before',
            {
                content: '""',
                position: 'fixed',
                top: '0px',
                right: '0px',
                bottom: '0px',
                left: '0px',
                pointerEvents: 'none',
                opacity: '0.14',
                mixBlendMode: 'soft-light',
                zIndex: 'auto',
            },
        ],
        [
            '.hero-band',
            null,
            { position: 'relative', overflow: 'hidden', borderBottom: BAND_BORDER, backgroundColor: 'rgb(255, 255, 255)' },
        ],
        [
            '.hero-band',
            '::after',
            {
                content: '""',
                position: 'absolute',
                top: '-2px',
                right: '-2px',
                bottom: '-2px',
                left: '-2px',
                pointerEvents: 'none',
                opacity: '1',
                backgroundImage:
                    'radial-gradient(900px 220px at 50% 0%, rgba(59, 130, 246, 0.08) 0%, rgba(59, 130, 246, 0) 65%)',
            },
        ],
        [
            '.cta-band',
            null,
            {
                position: 'relative',
                overflow: 'hidden',
                marginTop: '40px',
                borderTopStyle: 'none',
                backgroundImage:
                    'linear-gradient(135deg, rgb(29, 78, 216) 0%, rgb(37, 99, 235) 35%, rgb(30, 64, 175) 100%)',
            },
        ],
        [
            '.cta-band',
            '::after',
            {
                content: '""',
                position: 'absolute',
                top: '0px',
                right: '0px',
                bottom: '0px',
                left: '0px',
                pointerEvents: 'none',
                backgroundImage:
                    'radial-gradient(900px 380px at 20% 50%, rgba(255, 255, 255, 0.22) 0%, rgba(255, 255, 255, 0) 60%), ' +
                    'radial-gradient(700px 360px at 85% 25%, rgba(56, 189, 248, 0.28) 0%, rgba(56, 189, 248, 0) 55%)',
            },
        ],
        ['.legal-band', null, { backgroundColor: 'rgb(238, 242, 247)', borderTop: BAND_BORDER }],
        [
            '.btn-gold',
            null,
            {
                position: 'relative',
                // inline-flex, blockified to flex because the link is itself a flex item.
                display: 'flex',
                alignItems: 'center',
                justifyContent: 'center',
                textAlign: 'center',
                padding: '12px 24px',
                borderStyle: 'none',
                borderRadius: '12px',
                overflow: 'hidden',
                textDecorationLine: 'none',
                fontWeight: '700',
                fontSize: '17px',
                letterSpacing: '0.17px',
                color: 'rgb(69, 26, 3)',
                textShadow: 'rgba(255, 255, 255, 0.25) 0px 1px 0px',
                backgroundImage:
                    'linear-gradient(145deg, rgb(252, 211, 77) 0%, rgb(245, 158, 11) 30%, rgb(217, 119, 6) 60%, rgb(180, 83, 9) 100%)',
                backgroundSize: '200% 200%',
                boxShadow: GOLD_SHADOW,
                transitionProperty: 'all',
                transitionDuration: '0.3s',
                transitionTimingFunction: 'cubic-bezier(0.4, 0, 0.2, 1)',
                // The play state is the page script's (paused while out of view).
                animationName: 'goldPulse',
                animationDuration: '4s',
                animationTimingFunction: 'ease-in-out',
                animationIterationCount: 'infinite',
            },
        ],
        [
            '.btn-gold',
            '::before',
            {
                content: '""',
                position: 'absolute',
                top: '0px',
                backgroundImage: 'linear-gradient(90deg, rgba(0, 0, 0, 0), rgba(255, 255, 255, 0.35), rgba(0, 0, 0, 0))',
                transition: 'left 0.5s',
            },
        ],
        [
            '.btn-gold-dark',
            null,
            {
                position: 'relative',
                display: 'flex',
                alignItems: 'center',
                justifyContent: 'center',
                padding: '12px 24px',
                borderRadius: '12px',
                overflow: 'hidden',
                textDecorationLine: 'none',
                fontWeight: '600',
                color: 'rgb(26, 18, 7)',
                textShadow: 'rgba(255, 255, 255, 0.4) 0px 1px 0px',
                backgroundImage:
                    'linear-gradient(145deg, rgb(253, 230, 138) 0%, rgb(251, 191, 36) 25%, rgb(245, 158, 11) 50%, rgb(251, 191, 36) 75%, rgb(253, 230, 138) 100%)',
                backgroundSize: '200% 200%',
                boxShadow: DARK_SHADOW,
                transitionProperty: 'all',
                transitionDuration: '0.3s',
                transitionTimingFunction: 'cubic-bezier(0.4, 0, 0.2, 1)',
                // The play state is the page script's (paused while out of view).
                animationName: 'goldPulse',
                animationDuration: '3s',
                animationTimingFunction: 'ease-in-out',
                animationIterationCount: 'infinite',
            },
        ],
        [
            '.btn-gold-dark',
            '::before',
            {
                content: '""',
                position: 'absolute',
                top: '0px',
                backgroundImage: 'linear-gradient(90deg, rgba(0, 0, 0, 0), rgba(255, 255, 255, 0.5), rgba(0, 0, 0, 0))',
                transition: 'left 0.5s',
            },
        ],
    ];
    for (const [selector, pseudo, expected] of rules) {
        test(`${selector}${pseudo || ''}`, async () => {
            assert.deepEqual(await computed(page, selector, pseudo, Object.keys(expected)), expected);
        });
    }

    test('the web fonts are in use', async () => {
        const loaded = await page.evaluate(async () => {
            await document.fonts.ready;
            return ['400 16px "Source Sans 3"', '600 16px "Source Sans 3"', '600 24px Fraunces', '700 48px Fraunces'].map(
                (font) => document.fonts.check(font),
            );
        });
        assert.deepEqual(loaded, [true, true, true, true]);
    });

    test('the grain is a 240 px fractal-noise SVG covering the viewport', async () => {
        const grain = await page.evaluate(() => {
            const style = getComputedStyle(document.body, '::before');
            const source = decodeURIComponent(/^url\("data:image\/svg\+xml,(.*)"\)$/.exec(style.backgroundImage)[1]);
            const svg = new DOMParser().parseFromString(source, 'image/svg+xml').documentElement;
            const turbulence = svg.querySelector('feTurbulence');
            const rect = svg.querySelector('rect');
            return {
                svg: [svg.namespaceURI, svg.getAttribute('width'), svg.getAttribute('height'), svg.children.length],
                turbulence: ['type', 'baseFrequency', 'numOctaves', 'stitchTiles'].map((n) => turbulence.getAttribute(n)),
                rect: [
                    rect.getAttribute('width'),
                    rect.getAttribute('height'),
                    rect.getAttribute('opacity'),
                    rect.getAttribute('filter') === `url(#${turbulence.parentElement.id})`,
                ],
                size: [style.width, style.height],
                viewport: [document.documentElement.clientWidth + 'px', window.innerHeight + 'px'],
            };
        });
        assert.deepEqual(grain.svg, ['http://www.w3.org/2000/svg', '240', '240', 2]);
        assert.deepEqual(grain.turbulence, ['fractalNoise', '.85', '2', 'stitch']);
        assert.deepEqual(grain.rect, ['240', '240', '.20', true]);
        assert.deepEqual(grain.size, grain.viewport);
    });

    test('goldPulse drifts the gradient diagonally and back', async () => {
        const keyframes = await page.evaluate(() =>
            ['.btn-gold', '.btn-gold-dark'].map((selector) => {
                const [animation] = document.querySelector(selector).getAnimations();
                return [animation.animationName].concat(
                    animation.effect
                        .getKeyframes()
                        .map((frame) => `${frame.offset}: ${frame.backgroundPositionX} ${frame.backgroundPositionY}`),
                );
            }),
        );
        const frames = ['0: 0px 0px', '0.5: 100% 50%', '1: 0px 0px'];
        assert.deepEqual(keyframes, [
            ['goldPulse', ...frames],
            ['goldPulse', ...frames],
        ]);
    });

    const hovers = [
        ['.btn-gold', 'matrix(1, 0, 0, 1, 0, -2)', GOLD_HOVER_SHADOW, GOLD_SHADOW],
        ['.btn-gold-dark', 'matrix(1.02, 0, 0, 1.02, 0, -3)', DARK_HOVER_SHADOW, DARK_SHADOW],
    ];
    for (const [selector, lifted, hoverShadow, restShadow] of hovers) {
        test(`hovering ${selector} lifts it and sweeps the shine; leaving reverses both`, async () => {
            const state = () =>
                page.evaluate((sel) => {
                    const button = document.querySelector(sel);
                    const style = getComputedStyle(button);
                    const [pulse] = button.getAnimations().filter((a) => a.animationName === 'goldPulse');
                    return {
                        transform: style.transform,
                        boxShadow: style.boxShadow,
                        shine: parseFloat(getComputedStyle(button, '::before').left) / parseFloat(style.width),
                        pulse: pulse ? pulse.playState : 'none',
                    };
                }, selector);
            const button = page.locator(selector);
            await button.scrollIntoViewIfNeeded();
            // The pulse starts once the page sees the button on screen.
            await page.waitForFunction((sel) => document.querySelector(sel).getAnimations()[0]?.playState === 'running', selector);
            assert.deepEqual(await state(), { transform: 'none', boxShadow: restShadow, shine: -1, pulse: 'running' });

            await button.hover();
            await page.waitForFunction(
                ([sel, shadow]) => {
                    const button = document.querySelector(sel);
                    const left = parseFloat(getComputedStyle(button, '::before').left);
                    return getComputedStyle(button).boxShadow === shadow && left === parseFloat(getComputedStyle(button).width);
                },
                [selector, hoverShadow],
            );
            assert.deepEqual(await state(), { transform: lifted, boxShadow: hoverShadow, shine: 1, pulse: 'running' });

            await page.mouse.move(5, 5);
            await page.waitForFunction(
                ([sel, shadow]) => {
                    const button = document.querySelector(sel);
                    const left = parseFloat(getComputedStyle(button, '::before').left);
                    return getComputedStyle(button).boxShadow === shadow && left === -parseFloat(getComputedStyle(button).width);
                },
                [selector, restShadow],
            );
            assert.deepEqual(await state(), { transform: 'none', boxShadow: restShadow, shine: -1, pulse: 'running' });
        });
    }

    test('the grain overlay lets clicks through to fields and links', async () => {
        const field = page.locator('#silverPrice');
        await field.scrollIntoViewIfNeeded();
        const box = await field.boundingBox();
        const hit = await page.evaluate(
            ([x, y]) => document.elementFromPoint(x, y).id,
            [box.x + box.width / 2, box.y + box.height / 2],
        );
        assert.equal(hit, 'silverPrice');
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'silverPrice');

        const link = page.locator('.btn-gold');
        await link.scrollIntoViewIfNeeded();
        const linkBox = await link.boundingBox();
        const linkHit = await page.evaluate(
            ([x, y]) => document.elementFromPoint(x, y).closest('a')?.className,
            [linkBox.x + linkBox.width / 2, linkBox.y + linkBox.height / 2],
        );
        assert.equal(linkHit, 'btn-gold w-full sm:w-auto');
    });

    test('the scrollbar is 8 px wide', async () => {
        assert.equal(await page.evaluate(() => window.innerWidth - document.documentElement.clientWidth), 8);
    });
});

describe('layout by viewport width', () => {
    // Column counts of the main grid and the insight cards, their gaps, the content container's
    // padding and the h1 size, per width; the last case loads the page without the utility sheet.
    const cases = [
        { width: 1200, main: [2, '32px'], insights: [3, '24px'], container: '40px 16px', h1: '48px' },
        { width: 900, main: [1, '32px'], insights: [3, '24px'], container: '40px 16px', h1: '48px' },
        { width: 768, main: [1, '24px'], insights: [1, '24px'], container: '16px', h1: '48px' },
        { width: 760, main: [1, '24px'], insights: [1, '24px'], container: '16px', h1: '36px' },
        {
            width: 760,
            withoutUtilities: true,
            main: [1, '24px'],
            insights: [1, '24px'],
            container: '16px',
            h1: '40px',
        },
    ];
    for (const { width, withoutUtilities, main, insights, container, h1 } of cases) {
        test(`${width} px wide${withoutUtilities ? ', without the utility sheet' : ''}`, async () => {
            const { page, context } = await openPage(shared.browser, {
                viewport: { width, height: 900 },
                refuse: withoutUtilities ? [CDN + 'tailwindcss@'] : [],
            });
            try {
                const layout = await page.evaluate(() => {
                    const grid = (element) => {
                        const style = getComputedStyle(element);
                        return [style.gridTemplateColumns.split(' ').length, style.columnGap, style.rowGap];
                    };
                    return {
                        main: grid(document.querySelector('main')),
                        insights: grid(document.getElementById('insights')),
                        container: getComputedStyle(document.querySelector('body > .container')).padding,
                        h1: getComputedStyle(document.querySelector('h1')).fontSize,
                        overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
                    };
                });
                assert.deepEqual(layout, {
                    main: [main[0], main[1], main[1]],
                    insights: [insights[0], insights[1], insights[1]],
                    container,
                    h1,
                    // Without the utility sheet the body keeps the browser's default margin.
                    overflow: withoutUtilities ? layout.overflow : 0,
                });
            } finally {
                await context.close();
            }
        });
    }
});

describe('the pinned style sheets', () => {
    const sheets = [
        [CDN + 'tailwindcss@2.2.19/dist/tailwind.min.css', '#results .flex', 'display', 'flex'],
        [CDN + '@fortawesome/fontawesome-free@6.0.0/css/all.min.css', 'i.fa-coins', 'fontFamily', '"Font Awesome 6 Free"'],
    ];
    // What the page gets of each sheet: whether it applied, and one property it sets.
    const effects = (page) =>
        page.evaluate(
            (list) =>
                list.map(([href, selector, property]) => [
                    document.querySelector(`link[href="${href}"]`).sheet !== null,
                    getComputedStyle(document.querySelector(selector))[property],
                ]),
            sheets,
        );

    test('as published, both apply', async () => {
        const { page, context, log } = await openPage(shared.browser);
        try {
            for (const [href] of sheets) assert.ok(log.served.includes(href), href);
            assert.deepEqual(
                await effects(page),
                sheets.map(([, , , value]) => [true, value]),
            );
        } finally {
            await context.close();
        }
    });

    for (const [href] of sheets) {
        test(`a changed copy of ${href.slice(CDN.length)} is refused by its integrity check`, async () => {
            const { page, context, log } = await openPage(shared.browser, { tamper: [href] });
            try {
                assert.ok(log.served.includes(href));
                const applied = (await effects(page)).map(([sheet, value], i) =>
                    sheets[i][0] === href ? [sheet, value === sheets[i][3]] : null,
                );
                assert.deepEqual(applied.find(Boolean), [false, false]);
            } finally {
                await context.close();
            }
        });
    }
});

