// What the window figures ask of the page, the same for every program: the body of an async
// function of `phase`, run by Kestrova's measuring hook (app_probe --keystroke) and, in a copy of
// the page, by Chromium (bench/gtk/run). Times are milliseconds since the epoch
// (performance.timeOrigin + performance.now()), which the measure turns into its own clock.
//   'painted': the default results shown, then two frames, so that they have been painted;
//   'ready':   the same with the chart drawn (where its library loaded); then the first field
//              focused with its text selected, so that one digit typed replaces it;
//   'typed':   waits for the next edit of that field and returns when the input event came, when
//              the page's recalculation delay ran out, and when the new results and the new chart
//              have been painted (two frames after both show);
//   'steps':   the page's own steps so far (navigation, paint and resource timing) as
//              [time, step] pairs.
const now = () => performance.timeOrigin + performance.now();
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const until = (ok) =>
    new Promise((resolve) => {
        const check = () => (ok() ? resolve() : requestAnimationFrame(check));
        check();
    });
const shown = () => document.getElementById('futureValue')?.textContent;
const chart = () => (window.Chart ? Chart.getChart('roiChart') : undefined);
const field = () => document.getElementById('initialInvestment');

if (phase === 'painted') {
    await until(() => shown() === '$35,513.50');
    await frames();
    return { painted: now() };
}
if (phase === 'steps') {
    const steps = [];
    const add = (name, t) => t > 0 && steps.push([performance.timeOrigin + t, name]);
    const nav = performance.getEntriesByType('navigation')[0];
    if (nav) {
        add('document requested', nav.fetchStart);
        add('document received', nav.responseEnd);
        add('document parsed (interactive)', nav.domInteractive);
        add('DOMContentLoaded done', nav.domContentLoadedEventEnd);
        add('load event done', nav.loadEventEnd);
    }
    for (const entry of performance.getEntriesByType('paint')) add(entry.name, entry.startTime);
    for (const entry of performance.getEntriesByType('resource'))
        add(
            'got ' +
                entry.name.replace(/^.*\/\/[^/]*\//, '') +
                (entry.transferSize === 0 && entry.responseEnd - entry.startTime < 1 ? ' (failed or cached)' : ''),
            entry.responseEnd,
        );
    return steps;
}
if (phase === 'ready') {
    await until(() => shown() === '$35,513.50' && (!window.Chart || chart()));
    await frames();
    field().focus();
    field().select();
    return { ready: now(), chart: Boolean(chart()) };
}
const before = shown();
const chartBefore = chart();
let input = 0;
let fired = 0;
document.addEventListener('input', () => (input = input || now()), { capture: true, once: true });
// The page's recalculation delay is a setTimeout of 120 ms from the last edit: note when it runs.
const setTimeoutOfPage = window.setTimeout;
window.setTimeout = (callback, delay, ...rest) =>
    delay === 120 && typeof callback === 'function'
        ? setTimeoutOfPage(
              (...args) => {
                  fired = fired || now();
                  return callback(...args);
              },
              delay,
              ...rest,
          )
        : setTimeoutOfPage(callback, delay, ...rest);
await until(() => input && shown() !== before && (!chartBefore || (chart() && chart() !== chartBefore)));
await frames();
const painted = now();
window.setTimeout = setTimeoutOfPage;
return { input, fired, painted };
