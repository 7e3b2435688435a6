// The set-up a page-test file shares: one headless Chromium for the whole file, and for the files
// that want it a freshly opened page for every test, which must have logged no errors by its end.
import assert from 'node:assert/strict';
import { before, after, beforeEach, afterEach, test as nodeTest } from 'node:test';
import { launchBrowser, openPage } from './helpers.mjs';

// Each test, and each hook here, has a minute: one that waits for what never comes (a reply, an
// element) fails with its own name instead of holding the whole file until CTest's limit.
export const caseLimitMs = 60_000;

// node:test's test(), with the minute as its default time limit.
export function test(name, options, fn) {
    if (typeof options === 'function') return nodeTest(name, { timeout: caseLimitMs }, options);
    return nodeTest(name, { timeout: caseLimitMs, ...options }, fn);
}

// The file's browser, launched before its first test and closed after its last:
// `shared.browser` once the tests run. `ready`, when given, runs with it once it is launched, in the
// same hook (the test runner does not wait for one root hook before it starts the next).
export function sharedBrowser(options, ready) {
    const shared = { browser: null };
    before(async () => {
        shared.browser = await launchBrowser(options);
        if (ready) await ready(shared.browser);
    }, { timeout: caseLimitMs });
    after(() => shared.browser?.close());
    return shared;
}

// Before every test, openPage(shared.browser, options), then `ready` with what it opened; after
// every test, no page errors, and the page's context closed.
export function pagePerTest(shared, options, ready) {
    let opened;
    beforeEach(async () => {
        opened = await openPage(shared.browser, options);
        await ready(opened);
    }, { timeout: caseLimitMs });
    afterEach(async () => {
        assert.deepEqual(opened.errors, []);
        await opened.context.close();
    });
}
