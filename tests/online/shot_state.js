// Puts the page in the state its screenshots are compared in, the same in the window and in
// Chromium: scrolled to `place` ('top', or 'results': the results card at the top), every
// animation and transition stopped, no focus. Run as the body of an async function given `place`.
if (!document.getElementById('shot-state')) {
    const still = document.createElement('style');
    still.id = 'shot-state';
    still.textContent =
        '*, *::before, *::after { animation: none !important; transition: none !important; caret-color: transparent !important; }';
    document.head.append(still);
}
document.activeElement?.blur();
const card = document.getElementById('roiChart').closest('section');
// The place is scrolled to again until it holds for a frame: the layout can still move under it
// (a web font swapped in, the chart sized to its box).
let held = '';
for (let frame = 0; frame < 600; ++frame) {
    const top = place === 'top' ? 0 : card.getBoundingClientRect().top + scrollY - 24;
    window.scrollTo({ top, behavior: 'instant' });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const now = JSON.stringify([scrollY, document.documentElement.scrollHeight, card.getBoundingClientRect().top]);
    if (now === held) break;
    held = now;
}
return scrollY;
