// The page's own computation against the native calculate_roi: the same field values go through
// calculateROI in Chromium and, as the argument text the page's bridge path would send, through
// the native command (tests/page/roi_replies.cpp, built with the host). Both evaluate the same
// formulas in the same order, so the numbers must agree bit for bit, and a rejected input must
// give the same text on both sides.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { openPage, ROOT, DEFAULTS } from './helpers.mjs';
import { sharedBrowser, test } from './suite.mjs';

const REPLIES =
    process.env.KESTROVA_ROI_REPLIES || path.join(ROOT, 'build', 'tests', 'page', 'kestrova_roi_replies');
const MEMBERS = ['ounces_owned', 'future_value', 'total_roi', 'inflation_adjusted_roi', 'net_profit'];
const FRAME = 'invalid args `input` for command `calculate_roi`: ';

// Field values over the defaults. `rejected` rows fail validation on both sides. `native` is set
// where the two sides part by design: the page computes with any period its field reads, while the
// command's record holds it in 32 bits.
const ROWS = [
    { name: 'defaults', fields: {} },
    { name: 'return equal to fees', fields: { annualReturn: '0.5' } },
    { name: 'fees above the return', fields: { annualReturn: '0.5', managementFees: '1.5' } },
    { name: 'negative growth, odd period', fields: { annualReturn: '-150', investmentPeriod: '3' } },
    { name: 'negative growth, even period', fields: { annualReturn: '-150', investmentPeriod: '4' } },
    { name: 'one year', fields: { investmentPeriod: '1' } },
    { name: 'period 2.9 reads as 2', fields: { investmentPeriod: '2.9' } },
    { name: 'period beyond the field maximum', fields: { investmentPeriod: '45' } },
    { name: 'very large but finite', fields: { annualReturn: '1000000', investmentPeriod: '30' } },
    { name: 'overflow', fields: { annualReturn: '1000000', investmentPeriod: '80' } },
    { name: 'infinity over infinity', fields: { annualReturn: '1e300', inflationRate: '1e300', investmentPeriod: '2' } },
    { name: 'deflator of zero', fields: { inflationRate: '-100' } },
    {
        name: 'a total return between 2^53 and 1e21',
        fields: {
            initialInvestment: '4924',
            silverPrice: '6670.36',
            investmentPeriod: '73',
            annualReturn: '100',
            inflationRate: '30.454',
            managementFees: '22.4',
        },
    },
    { name: 'tiny amounts', fields: { initialInvestment: '1e-300', silverPrice: '3e-10', managementFees: '7.25' } },
    { name: 'long period, fractional rates', fields: { investmentPeriod: '300', annualReturn: '3.3', inflationRate: '0.1' } },
    { name: 'empty silver price', fields: { silverPrice: '' }, rejected: true },
    { name: 'negative investment', fields: { initialInvestment: '-1' }, rejected: true },
    { name: 'period 0', fields: { investmentPeriod: '0' }, rejected: true },
    { name: 'period 0.5 reads as 0', fields: { investmentPeriod: '0.5' }, rejected: true },
    {
        name: 'a period beyond 32 bits',
        fields: { investmentPeriod: '3000000000' },
        native: FRAME + 'invalid value: integer 3000000000, expected a 32-bit integer in member `investment_period`',
    },
    {
        name: 'a period beyond 64 bits, as JSON.stringify(1e20) writes it',
        fields: { investmentPeriod: '100000000000000000000' },
        native:
            FRAME +
            'invalid value: integer 100000000000000000000, expected a 32-bit integer in member `investment_period`',
    },
];

const shared = sharedBrowser();

// Runs one calculation on the page's local path and returns what it computed (or null), the
// toasts it raised, and the argument text its bridge path would send for the same fields.
function calculateOnPage(page, fields) {
    return page.evaluate(async (entries) => {
        for (const [id, value] of entries) document.getElementById(id).value = value;
        const shown = window.updateResults;
        const notify = window.showNotification;
        let results = null;
        const toasts = [];
        window.updateResults = (computed) => {
            results = { ...computed };
            shown(computed);
        };
        window.showNotification = (message, type) => toasts.push([String(message), type]);
        try {
            await window.calculateROI();
        } finally {
            window.updateResults = shown;
            window.showNotification = notify;
        }
        return { results, toasts, args: JSON.stringify({ input: toCalculationInput(readInputs()) }) };
    }, Object.entries({ ...DEFAULTS, ...fields }));
}

function nativeReplies(argumentTexts) {
    assert.ok(existsSync(REPLIES), `${REPLIES} is missing: build the host first (cmake --build build)`);
    const run = spawnSync(REPLIES, { input: argumentTexts.join('\n') + '\n', encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const lines = run.stdout.split('\n').slice(0, -1);
    assert.equal(lines.length, argumentTexts.length);
    return lines.map((line) => {
        const [, kind, text] = /^(ok|error) (.*)$/.exec(line);
        return { ok: kind === 'ok', text };
    });
}

test('the page and the native command give the same numbers and the same texts', async () => {
    const { page, context, errors } = await openPage(shared.browser, { chart: 'missing' });
    const onPage = [];
    try {
        for (const row of ROWS) onPage.push(await calculateOnPage(page, row.fields));
        assert.deepEqual(errors, []);
    } finally {
        await context.close();
    }
    const replies = nativeReplies(onPage.map((run) => run.args));

    ROWS.forEach((row, i) => {
        const { results, toasts } = onPage[i];
        const reply = replies[i];
        const where = `${row.name}: ${onPage[i].args} -> ${reply.text}`;
        if (row.native) {
            assert.ok(results && toasts.length === 0, `${where}: the page computes`);
            assert.deepEqual(reply, { ok: false, text: row.native }, where);
            return;
        }
        if (row.rejected) {
            assert.equal(results, null, where);
            assert.equal(reply.ok, false, where);
            assert.deepEqual(toasts, [[reply.text, 'error']], where);
            return;
        }
        assert.deepEqual(toasts, [], where);
        assert.ok(reply.ok, where);
        const native = JSON.parse(reply.text);
        assert.deepEqual(Object.keys(native), MEMBERS, where);
        for (const member of MEMBERS) {
            const pageValue = results[member];
            const nativeValue = native[member];
            // The command writes a non-finite value as null.
            if (nativeValue === null) {
                assert.ok(!Number.isFinite(pageValue), `${where}: ${member} is ${pageValue} on the page`);
            } else {
                assert.ok(Object.is(pageValue, nativeValue), `${where}: ${member} is ${pageValue} on the page`);
            }
        }
    });
});
