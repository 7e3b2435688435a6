// What the user typed comes back when the page is reloaded (as the shell reloads it after its
// process ended), with a note saying so; a page opened afresh starts from the defaults.
import assert from 'node:assert/strict';
import { DEFAULT_PANEL, DEFAULTS, FIELD_IDS, openPage, readPanel, readToasts } from './helpers.mjs';
import { sharedBrowser, pagePerTest, test } from './suite.mjs';

const RESTORED = 'The page was reloaded; your values have been kept.';

const shared = sharedBrowser();
let page;
pagePerTest(shared, {}, (opened) => {
    ({ page } = opened);
});

async function typeInto(id, text) {
    const field = page.locator('#' + id);
    await field.selectText();
    await field.pressSequentially(text);
}

function fieldValues() {
    return page.evaluate((ids) => ids.map((id) => document.getElementById(id).value), FIELD_IDS);
}

async function reloadAndWaitForResults() {
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('ouncesOwned').textContent !== '0');
}

test('typed values come back after a reload, computed, with a note', async () => {
    await typeInto('initialInvestment', '20000');
    await typeInto('investmentPeriod', '40');
    // The results of both edits: 20,000 dollars over 40 years.
    await page.waitForFunction(() => document.getElementById('futureValue').textContent === '$151,935.62');
    const typed = await fieldValues();
    const panel = await readPanel(page);

    await reloadAndWaitForResults();
    assert.deepEqual(await fieldValues(), typed);
    assert.deepEqual(await readPanel(page), panel);
    const toasts = await readToasts(page);
    assert.deepEqual(
        toasts.map(({ text, className }) => [text, className.includes('bg-blue-500')]),
        [[RESTORED, true]],
    );
});

test('a form emptied with Escape comes back empty, with the validation toast', async () => {
    await page.locator('#silverPrice').focus();
    await page.keyboard.press('Escape');
    await page.reload({ waitUntil: 'load' });
    // Nothing can be computed from empty fields: the first calculation's toast follows the note.
    await page.waitForFunction(() => document.querySelectorAll('body > div.fixed').length === 2);
    assert.deepEqual(await fieldValues(), FIELD_IDS.map(() => ''));
    assert.deepEqual(
        (await readToasts(page)).map(({ text }) => text),
        [RESTORED, 'Please enter valid positive values for all required fields'],
    );
});

test('a reload with nothing typed, or a new session, starts from the defaults', async () => {
    await reloadAndWaitForResults();
    assert.deepEqual(await fieldValues(), Object.values(DEFAULTS));
    assert.deepEqual(await readToasts(page), []);

    // A new start of the program is a new session: what the last one typed stays with it.
    await typeInto('initialInvestment', '20000');
    const next = await openPage(shared.browser);
    try {
        page = next.page;
        assert.deepEqual(await fieldValues(), Object.values(DEFAULTS));
        assert.deepEqual(await readPanel(page), DEFAULT_PANEL);
        assert.deepEqual(await readToasts(page), []);
    } finally {
        await next.context.close();
    }
});
