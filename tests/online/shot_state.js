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
const top = place === 'top' ? 0 : card.getBoundingClientRect().top + scrollY - 24;
window.scrollTo({ top, behavior: 'instant' });
await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
return scrollY;
