// The page document as written (scripts off), its remote resources and its in-page jump.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { openPage, cdnFile, parseFontRequest, MODULES, CHART_URL } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

const GUIDE_URL = 'https://www.kestrova.com/silver-ira-guide/';
const CARD = 'bg-white/80 backdrop-blur rounded-2xl p-6 shadow-xl border border-slate-200/70';
const INPUT_CLASSES =
    'w-full px-4 py-2 bg-white border border-slate-200 rounded-lg focus:ring-2 focus:ring-slate-400 focus:border-transparent text-slate-900 shadow-sm';
const VALUE_CLASSES = 'text-xl font-bold text-slate-900 text-right ml-3';

let page;
const shared = sharedBrowser(undefined, async (browser) => {
    ({ page } = await openPage(browser, { javaScript: false }));
});

const squash = (text) => text.replace(/\s+/g, ' ').trim();

test('head holds the resources in order, each pinned', async () => {
    const head = await page.evaluate(() => ({
        doctype: document.doctype && document.doctype.name,
        lang: document.documentElement.getAttribute('lang'),
        title: document.title,
        children: Array.from(document.head.children).map((element) => {
            const attributes = {};
            for (const attribute of element.attributes) attributes[attribute.name] = attribute.value;
            return { tag: element.tagName.toLowerCase(), attributes };
        }),
    }));
    assert.equal(head.doctype, 'html');
    assert.equal(head.lang, 'en');
    assert.equal(head.title, 'Kestrova');

    const [charset, viewport, title, tailwind, icons, chart, preFonts, preFiles, fonts, local, ...rest] = head.children;
    assert.deepEqual(rest, []);
    assert.deepEqual(charset, { tag: 'meta', attributes: { charset: 'UTF-8' } });
    assert.deepEqual(viewport, {
        tag: 'meta',
        attributes: { name: 'viewport', content: 'width=device-width, initial-scale=1.0' },
    });
    assert.equal(title.tag, 'title');

    // The CDN addresses name exact versions and files that the npm packages ship.
    assert.equal(tailwind.tag, 'link');
    assert.equal(tailwind.attributes.rel, 'stylesheet');
    assert.match(tailwind.attributes.href, /\/tailwindcss@2\.2\.19\/dist\/tailwind\.min\.css$/);
    assert.ok(cdnFile(tailwind.attributes.href), tailwind.attributes.href);
    assert.equal(icons.attributes.rel, 'stylesheet');
    assert.match(icons.attributes.href, /\/@fortawesome\/fontawesome-free@6\.0\.0\/css\/all\.min\.css$/);
    assert.ok(cdnFile(icons.attributes.href), icons.attributes.href);

    // Chart.js: synchronous, anonymous CORS, integrity of the very file the package ships.
    assert.equal(chart.tag, 'script');
    assert.deepEqual(Object.keys(chart.attributes).sort(), ['crossorigin', 'integrity', 'src']);
    assert.equal(chart.attributes.src, CHART_URL);
    assert.equal(chart.attributes.crossorigin, 'anonymous');
    const file = cdnFile(CHART_URL);
    assert.equal(file, path.join(MODULES, 'chart.js', 'dist', 'chart.umd.js'));
    const digest = createHash('sha384').update(readFileSync(file)).digest('base64');
    assert.equal(chart.attributes.integrity, 'sha384-' + digest);

    assert.deepEqual(preFonts, { tag: 'link', attributes: { rel: 'preconnect', href: 'https://fonts.googleapis.com' } });
    assert.deepEqual(preFiles, {
        tag: 'link',
        attributes: { rel: 'preconnect', href: 'https://fonts.gstatic.com', crossorigin: '' },
    });

    assert.equal(fonts.attributes.rel, 'stylesheet');
    const fontUrl = new URL(fonts.attributes.href);
    assert.equal(fontUrl.origin + fontUrl.pathname, 'https://fonts.googleapis.com/css2');
    assert.equal(fontUrl.searchParams.get('display'), 'swap');
    assert.deepEqual(
        parseFontRequest(fonts.attributes.href).map(({ family, axes, tuples }) => ({ family, axes, tuples })),
        [
            { family: 'Fraunces', axes: ['opsz', 'wght'], tuples: ['9..144,600', '9..144,700'] },
            { family: 'Source Sans 3', axes: ['wght'], tuples: ['400', '500', '600'] },
        ],
    );

    assert.deepEqual(local, { tag: 'link', attributes: { rel: 'stylesheet', href: 'styles.css' } });
});

test('body holds the four blocks and then the script, with no inline script, style or form', async () => {
    const body = await page.evaluate(() => ({
        className: document.body.className,
        children: Array.from(document.body.children).map(
            (element) => element.tagName.toLowerCase() + '.' + element.className + (element.getAttribute('src') || ''),
        ),
        inlineScripts: document.querySelectorAll('script:not([src])').length,
        styleElements: document.querySelectorAll('style').length,
        styleAttributes: document.querySelectorAll('[style]').length,
        handlers: Array.from(document.querySelectorAll('*')).flatMap((element) =>
            Array.from(element.attributes)
                .map((attribute) => attribute.name)
                .filter((name) => name.startsWith('on')),
        ),
        forms: document.querySelectorAll('form').length,
        heroChildren: Array.from(document.querySelector('.hero-band > div').children).map((e) => e.tagName),
        containerChildren: Array.from(document.querySelector('body > div.container').children).map(
            (e) => e.tagName.toLowerCase() + '.' + e.className,
        ),
    }));
    assert.equal(body.className, 'min-h-screen text-slate-900 silver-bg');
    assert.deepEqual(body.children, [
        'section.hero-band w-full',
        'div.container mx-auto px-4 py-10',
        'section.cta-band w-full',
        'section.legal-band w-full',
        'script.script.js',
    ]);
    assert.deepEqual(
        [body.inlineScripts, body.styleElements, body.styleAttributes, body.handlers, body.forms],
        [0, 0, 0, [], 0],
    );
    assert.deepEqual(body.heroChildren, ['HEADER', 'SECTION']);
    assert.deepEqual(body.containerChildren, [
        'main.grid lg:grid-cols-2 gap-8 max-w-7xl mx-auto',
        'section.mt-12 ' + CARD + ' max-w-7xl mx-auto',
        'section.mt-8 ' + CARD + ' max-w-7xl mx-auto',
    ]);
});

test('hero: header pill and intro card', async () => {
    const hero = await page.evaluate(() => {
        const h1 = document.querySelector('header h1');
        const card = document.querySelector('.hero-band section > div');
        return {
            header: document.querySelector('header').className,
            h1: h1.className,
            pill: h1.firstElementChild.className,
            pillChildren: Array.from(h1.firstElementChild.children).map((e) => [e.className, e.textContent]),
            tagline: [h1.nextElementSibling.className, h1.nextElementSibling.textContent],
            cardClass: card.className,
            cardChildren: Array.from(card.children).map((e) => [e.tagName, e.className]),
            cardTitle: card.querySelector('h2').textContent,
            intro: card.querySelector('p').textContent,
            howTo: card.querySelector('h3').textContent,
            steps: Array.from(card.querySelectorAll('ol > li')).map((li) => li.textContent),
        };
    });
    assert.equal(hero.header, 'text-center mb-10');
    assert.equal(hero.h1, 'text-4xl md:text-5xl font-bold mb-4 text-slate-900');
    assert.equal(hero.pill, 'inline-flex items-center gap-3 px-4 py-2 rounded-2xl bg-white/70 backdrop-blur shadow-sm');
    assert.deepEqual(hero.pillChildren, [
        ['fas fa-coins text-slate-500', ''],
        ['text-slate-900', 'Kestrova'],
    ]);
    assert.deepEqual(hero.tagline, ['text-slate-700 text-lg', 'Calculate your return on investment for silver investments']);
    assert.equal(hero.cardClass, CARD);
    assert.deepEqual(hero.cardChildren, [
        ['H2', 'text-2xl font-semibold text-slate-900'],
        ['P', 'mt-3 text-slate-700 text-lg'],
        ['H3', 'mt-6 text-lg font-semibold text-slate-900'],
        ['OL', 'mt-3 space-y-2 text-slate-700 list-decimal pl-5'],
    ]);
    assert.equal(hero.cardTitle, 'Calculate Your Silver Return on Investment');
    assert.match(squash(hero.intro), /^Use this calculator to estimate the potential return on a silver investment\./);
    assert.equal(hero.howTo, 'How to Use This Calculator:');
    assert.deepEqual(hero.steps, [
        'Enter your initial investment amount',
        'Input the silver price per ounce you want to model',
        'Choose your investment period in years',
        'Set an expected annual return percentage',
        'Include an inflation rate to see real returns',
        'Add storage or management fees to estimate net performance',
    ]);
});

test('input section: six unassociated labels and number fields with their defaults', async () => {
    const section = await page.evaluate(() => {
        const calculator = document.getElementById('calculator');
        const heading = calculator.querySelector('h2');
        return {
            className: calculator.className,
            heading: [heading.className, heading.querySelector('i').className, heading.textContent.trim()],
            list: calculator.children[1].className,
            numberInputs: document.querySelectorAll('input[type="number"]').length,
            allInputs: document.querySelectorAll('input').length,
            rows: Array.from(calculator.children[1].children).map((row) => {
                const [label, input] = row.children;
                return {
                    row: [row.tagName, row.className, row.children.length],
                    label: [label.tagName, label.className, label.textContent, label.htmlFor, label.control],
                    input: ['id', 'type', 'value', 'placeholder', 'step', 'min', 'max', 'class'].map((name) =>
                        input.getAttribute(name),
                    ),
                };
            }),
        };
    });
    assert.equal(section.className, CARD);
    assert.deepEqual(section.heading, ['text-2xl font-semibold mb-6 text-slate-800', 'fas fa-calculator mr-2', 'Investment Parameters']);
    assert.equal(section.list, 'space-y-4');
    assert.equal(section.numberInputs, 6);
    assert.equal(section.allInputs, 6);
    const expected = [
        ['initialInvestment', 'Initial Investment ($)', '10000', null, null, null],
        ['silverPrice', 'Silver Price per Ounce ($)', '84.71', '0.01', null, null],
        ['investmentPeriod', 'Investment Period (Years)', '25', null, '1', '30'],
        ['annualReturn', 'Expected Annual Return (%)', '5.7', '0.1', null, null],
        ['inflationRate', 'Inflation Rate (%)', '2.5', '0.1', null, null],
        ['managementFees', 'Storage/Management Fees (%)', '0.5', '0.1', null, null],
    ];
    assert.equal(section.rows.length, expected.length);
    section.rows.forEach((row, index) => {
        const [id, label, value, step, min, max] = expected[index];
        assert.deepEqual(row.row, ['DIV', '', 2], id);
        assert.deepEqual(row.label, ['LABEL', 'block text-sm font-medium mb-2 text-slate-600', label, '', null], id);
        assert.deepEqual(row.input, [id, 'number', value, value, step, min, max, INPUT_CLASSES], id);
    });
});

test('results section: three boxes, panel placeholders, chart canvas and guide box', async () => {
    const results = await page.evaluate(() => {
        const box = document.getElementById('results');
        const section = box.parentElement;
        const [panel, chartBox, guide] = box.children;
        return {
            section: [section.tagName, section.id, section.className],
            sectionChildren: Array.from(section.children).map((e) => e.tagName + (e.id ? '#' + e.id : '')),
            heading: [section.querySelector('h2').querySelector('i').className, section.querySelector('h2').textContent.trim()],
            results: [box.className, box.children.length],
            boxes: [panel.className, chartBox.className, guide.className],
            rows: Array.from(panel.children).map((row) => [
                row.className,
                row.children[0].className,
                row.children[0].textContent,
                row.children[1].id,
                row.children[1].textContent,
                row.children[1].className,
            ]),
            chart: [
                chartBox.firstElementChild.className,
                chartBox.firstElementChild.firstElementChild.tagName,
                chartBox.firstElementChild.firstElementChild.id,
                chartBox.firstElementChild.firstElementChild.className,
            ],
            guideRow: guide.firstElementChild.className,
            guideText: Array.from(guide.querySelectorAll('.min-w-0 > div')).map((e) => [e.className, e.textContent]),
            guideLink: ['class', 'href', 'rel', 'target'].map((n) => guide.querySelector('a').getAttribute(n)).concat(
                guide.querySelector('a').textContent,
            ),
        };
    });
    assert.deepEqual(results.section, ['SECTION', '', CARD]);
    assert.deepEqual(results.sectionChildren, ['H2', 'DIV#results']);
    assert.deepEqual(results.heading, ['fas fa-chart-bar mr-2', 'Investment Results']);
    assert.deepEqual(results.results, ['space-y-4', 3]);
    assert.deepEqual(results.boxes, [
        'bg-white rounded-lg p-4 border border-slate-200 shadow-sm',
        'bg-white rounded-lg p-4 border border-slate-200 shadow-sm',
        'bg-slate-50 border border-slate-200 rounded-xl p-4',
    ]);
    assert.deepEqual(results.rows, [
        ['flex justify-between items-center mb-2', 'text-slate-600', 'Ounces of Silver:', 'ouncesOwned', '0', 'text-xl font-bold text-slate-900'],
        ['flex justify-between items-center mb-2 min-w-0', 'text-slate-600', 'Future Value:', 'futureValue', '$0', VALUE_CLASSES],
        ['flex justify-between items-center mb-2 min-w-0', 'text-slate-600', 'Total ROI:', 'totalROI', '0%', VALUE_CLASSES],
        ['flex justify-between items-center mb-2 min-w-0', 'text-slate-600', 'Inflation-Adjusted ROI:', 'inflationAdjustedROI', '0%', VALUE_CLASSES],
        ['flex justify-between items-center min-w-0', 'text-slate-600', 'Net Profit:', 'netProfit', '$0', VALUE_CLASSES],
    ]);
    assert.deepEqual(results.chart, ['relative w-full h-72 sm:h-80', 'CANVAS', 'roiChart', 'w-full h-full']);
    assert.equal(results.guideRow, 'flex flex-col sm:flex-row sm:items-center sm:justify-between gap-3');
    assert.deepEqual(results.guideText, [
        ['text-md font-semibold text-slate-900', 'Free Silver IRA Guide'],
        ['mt-1 text-sm text-slate-600', "If you're calculating the potential of converting your IRA to gold or silver, get this guide."],
    ]);
    assert.deepEqual(results.guideLink, ['btn-gold w-full sm:w-auto', GUIDE_URL, 'noopener noreferrer', '_blank', 'Free Silver IRA Guide']);
});

test('insights, FAQ, call-to-action and legal bands carry their copy', async () => {
    const copy = await page.evaluate(() => {
        const insights = document.getElementById('insights');
        const [, faqSection] = document.querySelectorAll('body > div.container > section');
        const cta = document.querySelector('.cta-band');
        return {
            insightsHeading: [
                insights.previousElementSibling.querySelector('i').className,
                insights.previousElementSibling.textContent.trim(),
            ],
            insights: [insights.className].concat(
                Array.from(insights.children).map((card) => [
                    card.className,
                    card.children[0].className,
                    card.children[1].className,
                    card.children[1].textContent,
                    card.children[2].className,
                    card.children[2].textContent,
                ]),
            ),
            faqHeading: [faqSection.querySelector('h2').className, faqSection.querySelector('h2').innerHTML],
            faqList: faqSection.querySelector('h2').nextElementSibling.className,
            faq: Array.from(faqSection.querySelectorAll('.space-y-6 > div')).map((card) => ({
                className: card.className,
                question: [card.querySelector('h3').className, card.querySelector('h3').textContent],
                answers: Array.from(card.querySelectorAll('p')).map((p) => [p.className, p.textContent]),
                bold: Array.from(card.querySelectorAll('strong')).map((b) => b.textContent),
            })),
            cta: [
                cta.querySelector('.text-white > i').className,
                cta.querySelector('h2').className,
                cta.querySelector('h2').textContent,
                cta.querySelector('p').className,
                cta.querySelector('p').textContent,
            ],
            ctaLinks: Array.from(cta.querySelectorAll('a')).map((a) =>
                ['textContent', 'className'].map((n) => a[n]).concat(['href', 'rel', 'target'].map((n) => a.getAttribute(n))),
            ),
            legal: Array.from(document.querySelectorAll('.legal-band > div > div')).map((line) => [
                line.className,
                line.querySelector('strong') && line.querySelector('strong').textContent,
                line.textContent,
            ]),
            blankTargets: Array.from(document.querySelectorAll('[target]')).map((a) => a.getAttribute('target')),
        };
    });
    assert.deepEqual(copy.insightsHeading, ['fas fa-info-circle mr-2', 'Investment Insights']);
    const cardClasses = 'bg-white rounded-lg p-4 text-center border border-slate-200 shadow-sm';
    assert.deepEqual(copy.insights, [
        'grid md:grid-cols-3 gap-6',
        [cardClasses, 'fas fa-shield-alt text-3xl text-slate-700 mb-3', 'font-semibold mb-2', 'Inflation Hedge', 'text-slate-600 text-sm', 'Silver historically performs well during inflationary periods'],
        [cardClasses, 'fas fa-balance-scale text-3xl text-slate-700 mb-3', 'font-semibold mb-2', 'Portfolio Diversification', 'text-slate-600 text-sm', 'Adding silver can reduce overall portfolio volatility'],
        [cardClasses, 'fas fa-industry text-3xl text-slate-700 mb-3', 'font-semibold mb-2', 'Industrial Demand', 'text-slate-600 text-sm', 'Growing industrial use supports long-term demand'],
    ]);

    assert.deepEqual(copy.faqHeading, ['text-2xl font-semibold mb-6 text-slate-800', 'Frequently Asked Questions']);
    assert.equal(copy.faqList, 'space-y-6');
    assert.deepEqual(
        copy.faq.map((card) => [card.className, ...card.question]),
        [
            'How is silver ROI calculated?',
            'What is a good ROI for a silver investment?',
            'Does this Kestrova use live silver spot prices?',
            'How long does it take to see ROI from silver?',
            'What factors influence silver investment returns the most?',
        ].map((q) => ['bg-white rounded-lg border border-slate-200 shadow-sm p-5', 'text-lg font-semibold text-slate-900', q]),
    );
    const [first, ...others] = copy.faq;
    assert.deepEqual(first.bold, ['future value', 'initial investment']);
    assert.deepEqual(
        first.answers.map(([className]) => className),
        ['mt-2 text-slate-600', 'mt-2 text-slate-700 font-semibold', 'mt-2 text-slate-600'],
    );
    assert.equal(first.answers[1][1], 'ROI = ((Future Value - Initial Investment) / Initial Investment) x 100');
    for (const card of others) {
        assert.ok(card.answers.length >= 1, card.question[1]);
        for (const [className, text] of card.answers) {
            assert.equal(className, 'mt-2 text-slate-600');
            assert.ok(squash(text).length > 80, card.question[1]);
        }
    }

    assert.deepEqual(copy.cta, [
        'fas fa-rocket text-5xl md:text-6xl drop-shadow',
        'mt-5 text-3xl md:text-4xl font-semibold text-white',
        'Ready to plan your silver purchase?',
        'mt-3 max-w-2xl mx-auto text-white text-lg',
        'Estimate how many ounces you can buy today, then model long term returns with fees and inflation. The chart updates automatically as you make changes.',
    ]);
    assert.deepEqual(copy.ctaLinks, [
        [
            'Estimate My Silver Results',
            'inline-flex items-center justify-center w-full sm:w-auto px-6 py-3 rounded-xl bg-white text-slate-900 font-semibold shadow-lg hover:bg-slate-50 transition',
            '#calculator',
            null,
            null,
        ],
        ['Get the Free Silver IRA Guide', 'btn-gold-dark w-full sm:w-auto px-6 py-3', GUIDE_URL, 'noopener noreferrer', '_blank'],
    ]);

    assert.deepEqual(
        copy.legal.map(([className, bold]) => [className, bold]),
        [
            ['text-center text-sm text-slate-600 mb-1', 'Affiliate Disclaimer:'],
            ['text-center text-sm text-slate-600 mb-1', 'Disclaimer:'],
            ['text-center text-sm text-slate-600', null],
        ],
    );
    assert.match(squash(copy.legal[0][2]), /^Affiliate Disclaimer: .*affiliate links.*commission.*no additional cost/);
    assert.match(squash(copy.legal[1][2]), /^Disclaimer: .*not financial, investment, tax or legal advice.*past performance does not guarantee future results\.$/);
    assert.equal(
        copy.legal[2][2],
        'Kestrova, built for planning and educational use. Results are estimates and may not reflect real world market performance.',
    );
    assert.deepEqual(copy.blankTargets, ['_blank', '_blank']);
});

test('"Estimate My Silver Results" jumps to the input section without reloading', async () => {
    const { page: live, context } = await openPage(shared.browser);
    try {
        await live.evaluate(() => {
            window.__sameDocument = true;
        });
        await live.getByText('Estimate My Silver Results').click();
        await live.waitForFunction(() => Math.abs(document.getElementById('calculator').getBoundingClientRect().top) < 2);
        const state = await live.evaluate(() => [window.__sameDocument, location.hash, window.scrollY > 0]);
        assert.deepEqual(state, [true, '#calculator', true]);
    } finally {
        await context.close();
    }
});
