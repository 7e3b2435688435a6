// The three CDN hosts the page loads from (cdn.jsdelivr.net, fonts.googleapis.com,
// fonts.gstatic.com), answered over HTTPS from the npm packages installed in tests/page, for a
// private network namespace whose /etc/hosts points them at this server (with_cdn.sh).
//   node cdn_server.mjs <key.pem> <cert.pem> <control file> [port (443)]
// The control file is read at every request, so a test can change what the CDN does between two
// loads. It holds words separated by spaces or new lines (`plain`, or none, for the plain CDN):
//   delay=<ms>                 every answer waits that long first (a round trip of the network)
//   tamper=<chart|tailwind|fontawesome>  that file is served with one byte changed (repeatable)
//   fonts=missing              the Google Fonts sheet answers 404
//   fonts=hostile              the Google Fonts sheet also restyles the page and tries what a
//                              sheet can try to run script or reach the app
//   stall                      requests are accepted and never answered
// Every answer says `cache-control: no-store`, so that a changed mode shows on the next load.
import https from 'node:https';
import { readFileSync } from 'node:fs';
import {
    cdnFile,
    contentType,
    fontFile,
    fontStylesheet,
    CHART_URL,
    CDN,
    FONT_CSS_HOST,
    FONT_FILE_HOST,
} from '../page/helpers.mjs';

const [keyFile, certFile, controlFile, portText = '443'] = process.argv.slice(2);
if (!controlFile) {
    console.error('usage: node cdn_server.mjs <key.pem> <cert.pem> <control file> [port]');
    process.exit(2);
}

const HOSTS = new Set(['cdn.jsdelivr.net', 'fonts.googleapis.com', 'fonts.gstatic.com']);
const TAMPERABLE = {
    chart: CHART_URL,
    tailwind: CDN + 'tailwindcss@2.2.19/dist/tailwind.min.css',
    fontawesome: CDN + '@fortawesome/fontawesome-free@6.0.0/css/all.min.css',
};

// What a hostile font host adds to its sheet. A sheet has no script of its own: it can change the
// look, and point addresses at other schemes, which must not run or load anything.
const HOSTILE_RULES = `
body { background-color: rgb(12, 34, 56) !important; }
h1::after { content: " restyled"; }
#futureValue { background-image: url("javascript:document.title='a sheet ran script'"); }
#netProfit { background-image: url("kestrova://app/index.html"); }
#ouncesOwned { cursor: url("javascript:window.__kestrova_invoke('open',{url:'https://example.com/'})"), auto; }
a { behavior: url("javascript:document.title='a sheet ran script'"); }
`;

function readMode() {
    let text = '';
    try {
        text = readFileSync(controlFile, 'utf8');
    } catch {
        // no control file: the plain CDN
    }
    const mode = { delay: 0, tamper: new Set(), fonts: 'ok', stall: false };
    for (const word of text.split(/\s+/).filter(Boolean)) {
        const [name, value = ''] = word.split('=');
        if (name === 'plain') continue;
        if (name === 'delay') mode.delay = Number(value) || 0;
        else if (name === 'tamper' && TAMPERABLE[value]) mode.tamper.add(TAMPERABLE[value]);
        else if (name === 'fonts') mode.fonts = value;
        else if (name === 'stall') mode.stall = true;
        else console.error(`cdn_server: unknown control word "${word}"`);
    }
    return mode;
}

// The status, headers and body for one address under the current mode.
function answer(url, mode) {
    const headers = { 'access-control-allow-origin': '*', 'cache-control': 'no-store' };
    if (url.startsWith(FONT_CSS_HOST + 'css2?')) {
        const css = mode.fonts === 'missing' ? null : fontStylesheet(url);
        if (css === null) return { status: 404, headers, body: 'not found' };
        const body = mode.fonts === 'hostile' ? css + HOSTILE_RULES : css;
        return { status: 200, headers: { ...headers, 'content-type': 'text/css; charset=utf-8' }, body };
    }
    const file = cdnFile(url) || (url.startsWith(FONT_FILE_HOST) ? fontFile(url) : null);
    if (!file) return { status: 404, headers, body: 'not found' };
    let body = readFileSync(file);
    if (mode.tamper.has(url)) {
        body = Buffer.from(body);
        body[body.length - 2] ^= 1;
    }
    return { status: 200, headers: { ...headers, 'content-type': contentType(file) }, body };
}

const server = https.createServer({ key: readFileSync(keyFile), cert: readFileSync(certFile) }, (request, response) => {
    const host = (request.headers.host || '').replace(/:\d+$/, '');
    const mode = readMode();
    if (mode.stall) {
        console.log(`held ${host}${request.url}`);
        return; // the socket stays open until the client gives up
    }
    const reply = HOSTS.has(host)
        ? answer(`https://${host}${request.url}`, mode)
        : { status: 421, headers: {}, body: 'not a CDN host' };
    console.log(`${reply.status} ${host}${request.url}${mode.delay ? ` (+${mode.delay} ms)` : ''}`);
    setTimeout(() => {
        response.writeHead(reply.status, reply.headers);
        response.end(reply.body);
    }, mode.delay);
});
// A client that does not trust the test CA shows here (Chromium, which keeps its own store, does so
// once per connection before the test profile waves the error through).
server.on('tlsClientError', (error) => console.log(`TLS ${error.code || ''} ${error.message}`));
server.listen(Number(portText), '127.0.0.1', () => console.log(`listening on ${server.address().port}`));
