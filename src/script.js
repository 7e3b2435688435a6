// Kestrova calculator page: reads the six inputs, computes the projection (or asks the host's
// `calculate_roi` command when the host publishes its script interface), fills the results panel,
// redraws the monthly projection chart and shows toasts. Plain page script, no framework.
'use strict';

// ---------------------------------------------------------------------------------------------
// Controller

// The current chart instance, rebuilt on every calculation (see updateChart).
let roiChart = null;

// The host may publish its script interface as window.__KESTROVA__ with `core.invoke(command,
// args)` returning a promise. When it does not, every calculation runs locally.
const bridgeInvoke = (() => {
    const host = window.__KESTROVA__;
    const core = host && host.core;
    return core && typeof core.invoke === 'function' ? core.invoke.bind(core) : null;
})();

const VALIDATION_MESSAGE = 'Please enter valid positive values for all required fields';
const RECALC_DELAY_MS = 120;
const ROI_CLASS_BASE = 'text-xl font-bold ';

// Only the reply of the most recently started bridge calculation may write the panel, so a slow
// reply for older inputs never overwrites the results of newer ones.
let latestBridgeCall = 0;

function readFloat(id) {
    const value = parseFloat(document.getElementById(id).value);
    return Number.isNaN(value) ? 0 : value;
}

function readInteger(id) {
    const value = parseInt(document.getElementById(id).value, 10);
    return Number.isNaN(value) ? 0 : value;
}

function readInputs() {
    return {
        initialInvestment: readFloat('initialInvestment'),
        silverPrice: readFloat('silverPrice'),
        investmentPeriod: readInteger('investmentPeriod'),
        annualReturn: readFloat('annualReturn'),
        inflationRate: readFloat('inflationRate'),
        managementFees: readFloat('managementFees'),
    };
}

function computeLocally(inputs) {
    const ouncesOwned = inputs.initialInvestment / inputs.silverPrice;
    const effectiveReturnRate = (inputs.annualReturn - inputs.managementFees) / 100;
    const futureValue =
        inputs.initialInvestment * Math.pow(1 + effectiveReturnRate, inputs.investmentPeriod);
    const totalROI = ((futureValue - inputs.initialInvestment) / inputs.initialInvestment) * 100;
    const inflationAdjustedValue =
        futureValue / Math.pow(1 + inputs.inflationRate / 100, inputs.investmentPeriod);
    const inflationAdjustedROI =
        ((inflationAdjustedValue - inputs.initialInvestment) / inputs.initialInvestment) * 100;
    const netProfit = futureValue - inputs.initialInvestment;
    return {
        ounces_owned: ouncesOwned,
        future_value: futureValue,
        total_roi: totalROI,
        inflation_adjusted_roi: inflationAdjustedROI,
        net_profit: netProfit,
    };
}

// The native command writes a non-finite result as null, which cannot say whether it was an
// infinity or NaN. Such a member is taken from the same formulas evaluated here on the same
// inputs; should that value be finite after all, the member shows as NaN (it is not a number the
// host could express).
function completeBridgeResult(reply, inputs) {
    const result = reply !== null && typeof reply === 'object' ? reply : {};
    let local = null;
    const completed = {};
    for (const key of ['ounces_owned', 'future_value', 'total_roi', 'inflation_adjusted_roi', 'net_profit']) {
        const value = result[key];
        if (typeof value === 'number') {
            completed[key] = value;
            continue;
        }
        local = local || computeLocally(inputs);
        completed[key] = Number.isFinite(local[key]) ? NaN : local[key];
    }
    return completed;
}

function toCalculationInput(inputs) {
    return {
        initial_investment: inputs.initialInvestment,
        silver_price: inputs.silverPrice,
        investment_period: inputs.investmentPeriod,
        annual_return: inputs.annualReturn,
        inflation_rate: inputs.inflationRate,
        management_fees: inputs.managementFees,
    };
}

// The three fields a calculation needs above zero, each marked invalid for assistive technology
// while it holds a value that fails; true when all pass.
function markRequiredFields(inputs) {
    let valid = true;
    for (const id of ['initialInvestment', 'silverPrice', 'investmentPeriod']) {
        const field = document.getElementById(id);
        if (inputs[id] <= 0) {
            field.setAttribute('aria-invalid', 'true');
            valid = false;
        } else {
            field.removeAttribute('aria-invalid');
        }
    }
    return valid;
}

async function calculateROI() {
    const inputs = readInputs();
    if (!markRequiredFields(inputs)) {
        cancelAnnouncement();
        showNotification(VALIDATION_MESSAGE, 'error');
        return;
    }

    let results;
    if (bridgeInvoke) {
        const call = ++latestBridgeCall;
        let reply;
        try {
            reply = await bridgeInvoke('calculate_roi', { input: toCalculationInput(inputs) });
        } catch (error) {
            if (call === latestBridgeCall) {
                showNotification(error, 'error');
            }
            return;
        }
        if (call !== latestBridgeCall) {
            return;
        }
        results = completeBridgeResult(reply, inputs);
    } else {
        results = computeLocally(inputs);
    }

    updateResults(results);
    announceResults();
    try {
        updateChart(
            inputs.initialInvestment,
            results.future_value,
            inputs.investmentPeriod,
            inputs.annualReturn,
            inputs.managementFees,
        );
    } catch {
        // Without a chart (the library did not load) the panel still shows the new values; the
        // boxes keep their place without the entrance animation.
        return;
    }
    animateResults();
}
window.calculateROI = calculateROI;

function formatFixed(value) {
    return value.toFixed(2);
}

const dollarFormat = new Intl.NumberFormat('en-US', {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
});

function formatDollars(value) {
    return '$' + dollarFormat.format(value);
}

function roiClass(value) {
    if (value > 0) {
        return ROI_CLASS_BASE + 'text-green-400';
    }
    if (value < 0) {
        return ROI_CLASS_BASE + 'text-red-400';
    }
    return ROI_CLASS_BASE + 'text-yellow-400';
}

function updateResults(results) {
    document.getElementById('ouncesOwned').textContent = formatFixed(results.ounces_owned) + ' oz';
    document.getElementById('futureValue').textContent = formatDollars(results.future_value);
    const totalROI = document.getElementById('totalROI');
    totalROI.textContent = formatFixed(results.total_roi) + '%';
    const inflationAdjustedROI = document.getElementById('inflationAdjustedROI');
    inflationAdjustedROI.textContent = formatFixed(results.inflation_adjusted_roi) + '%';
    document.getElementById('netProfit').textContent = formatDollars(results.net_profit);

    totalROI.className = roiClass(results.total_roi);
    inflationAdjustedROI.className = roiClass(results.inflation_adjusted_roi);
}

// Screen readers hear new results from the hidden summary (a polite live region) once the values
// have settled: a second after the last calculation, so that typing "25000" speaks one result
// rather than five, and only when the text differs, so that leaving a field (its change event
// recalculates the same values) or pressing Enter again says nothing new. The visible panel is
// not a live region itself: its five spans change one by one on every debounced calculation.
const ANNOUNCE_SETTLE_MS = 1000;
let announceTimeoutId = null;

// The summary stands outside the page's blocks, at the end of the body, as the toasts do: the
// results section holds only its heading and the panel.
function createResultsSummary() {
    const summary = document.createElement('div');
    summary.id = 'resultsSummary';
    summary.className = 'visually-hidden';
    summary.setAttribute('role', 'status');
    summary.setAttribute('aria-live', 'polite');
    summary.setAttribute('aria-atomic', 'true');
    document.body.appendChild(summary);
}

function resultsSummaryText() {
    const rows = Array.from(document.getElementById('results').firstElementChild.children);
    const parts = rows.map((row) => row.children[0].textContent + ' ' + row.children[1].textContent);
    return 'Investment results: ' + parts.join('; ');
}

function cancelAnnouncement() {
    if (announceTimeoutId !== null) {
        clearTimeout(announceTimeoutId);
        announceTimeoutId = null;
    }
}

function announceResults() {
    cancelAnnouncement();
    const text = resultsSummaryText();
    announceTimeoutId = setTimeout(() => {
        announceTimeoutId = null;
        const summary = document.getElementById('resultsSummary');
        if (summary.textContent !== text) {
            // A new paragraph rather than new text: WebKitGTK reports a replaced child of a live
            // region to screen readers (children-changed), but not changed text inside it.
            const line = document.createElement('p');
            line.textContent = text;
            summary.replaceChildren(line);
        }
    }, ANNOUNCE_SETTLE_MS);
}

function animateResults() {
    const boxes = document.getElementById('results').children;
    Array.from(boxes).forEach((box, index) => {
        box.style.opacity = '0';
        box.style.transform = 'translateY(20px)';
        setTimeout(() => {
            box.style.transition = 'all 0.5s ease-out';
            box.style.opacity = '1';
            box.style.transform = 'translateY(0)';
        }, index * 100);
    });
}

function showNotification(message, type = 'info') {
    let colour = 'bg-blue-500';
    if (type === 'error') {
        colour = 'bg-red-500';
    } else if (type === 'success') {
        colour = 'bg-green-500';
    }

    const toast = document.createElement('div');
    toast.className = 'fixed top-4 right-4 p-4 rounded-lg shadow-lg z-50 ' + colour + ' text-white';
    toast.textContent = String(message);
    // Errors interrupt (alert); anything else waits its turn (status).
    toast.setAttribute('role', type === 'error' ? 'alert' : 'status');
    toast.style.opacity = '0';
    toast.style.transform = 'translateX(100%)';
    document.body.appendChild(toast);

    setTimeout(() => {
        toast.style.transition = 'all 0.3s ease-out';
        toast.style.opacity = '1';
        toast.style.transform = 'translateX(0)';
    }, 10);

    setTimeout(() => {
        toast.style.transition = 'all 0.3s ease-in';
        toast.style.opacity = '0';
        toast.style.transform = 'translateX(100%)';
        setTimeout(() => toast.remove(), 300);
    }, 3000);
}

// What the user typed is kept for the page's own reloads: the shell reloads it when the engine's
// page process ends (a crash, or the engine's memory limit), and the six values come back before
// the first calculation, with a note saying so. The view's session storage outlives the page's
// process but not the program, so a new start always begins with the document's defaults.
const SAVED_VALUES_KEY = 'kestrova.fields';
const VALUES_RESTORED_MESSAGE = 'The page was reloaded; your values have been kept.';

function numberFields() {
    return Array.from(document.querySelectorAll('input[type="number"]'));
}

function saveFieldValues() {
    const values = Object.fromEntries(numberFields().map((field) => [field.id, field.value]));
    try {
        sessionStorage.setItem(SAVED_VALUES_KEY, JSON.stringify(values));
    } catch {
        // No storage here (switched off, or full): a reload then starts from the defaults.
    }
}

// Puts back the values saved before a reload; true when that changed a field. Only the shell
// loads the document again within one run (after a crash the engine calls that a new navigation,
// not a reload), so saved values always mean this run's own.
function restoreFieldValues() {
    let saved = null;
    try {
        saved = JSON.parse(sessionStorage.getItem(SAVED_VALUES_KEY));
    } catch {
        return false;
    }
    if (saved === null || typeof saved !== 'object') return false;
    let changed = false;
    for (const field of numberFields()) {
        const value = saved[field.id];
        if (typeof value !== 'string' || value === field.value) continue;
        field.value = value;
        changed = true;
    }
    return changed;
}

document.addEventListener('DOMContentLoaded', () => {
    // Present from the start: a live region speaks about changes made after it appeared.
    createResultsSummary();
    if (restoreFieldValues()) showNotification(VALUES_RESTORED_MESSAGE, 'info');
    let recalcTimeoutId = null;

    function scheduleRecalc() {
        if (recalcTimeoutId !== null) {
            clearTimeout(recalcTimeoutId);
        }
        recalcTimeoutId = setTimeout(() => {
            recalcTimeoutId = null;
            calculateROI();
        }, RECALC_DELAY_MS);
    }

    numberFields().forEach((field) => {
        field.addEventListener('input', () => {
            if (Number(field.value) < 0) {
                field.value = 0;
            }
            saveFieldValues();
            scheduleRecalc();
        });
        field.addEventListener('change', scheduleRecalc);
        field.addEventListener('keypress', (event) => {
            if (event.key === 'Enter') {
                calculateROI();
            }
        });
    });

    requestAnimationFrame(() => calculateROI());
});

document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key === 'Enter') {
        event.preventDefault();
        calculateROI();
    } else if (event.key === 'Escape') {
        numberFields().forEach((field) => {
            field.value = '';
        });
        saveFieldValues();
    }
});

// ---------------------------------------------------------------------------------------------
// Projection chart

const GRID_COLOUR = 'rgba(15, 23, 42, 0.08)';
// Dollar ticks in the web view's own locale; one formatter instead of a toLocaleString per label.
const localeNumberFormat = new Intl.NumberFormat();
const TICK_COLOUR = 'rgba(15, 23, 42, 0.85)';
// The canvas's text alternative while no chart is drawn on it (the document says the same).
const CHART_NOT_DRAWN = 'Projection chart: not drawn';
const CHART_VALUES_TOO_LARGE = CHART_NOT_DRAWN + ', its amounts are too large to draw';
const CHART_PERIOD_TOO_LONG = CHART_NOT_DRAWN + ', its period is too long to draw';
const CHART_PART_LEFT_OUT = '; amounts too large to draw are left out';

function chartSeries(label, lineColour, fillColour, data) {
    return {
        label,
        data,
        borderColor: lineColour,
        backgroundColor: fillColour,
        borderWidth: 3,
        fill: true,
        tension: 0.35,
        pointRadius: 0,
        pointHoverRadius: 4,
        pointHitRadius: 10,
    };
}

// One point per month for periods up to 100 years (1,201 points a series): still more than one
// point per device pixel of the plot area (about 300 to 560 CSS px wide) at 200 %, and a rebuild
// after each edit stays a few milliseconds. A longer period is drawn with this many steps, evenly
// spaced over it, so that the work and memory of a rebuild do not grow with the number typed.
const MAX_CHART_STEPS = 1200;

// The chart library rounds each axis end outwards to a whole tick step, and never stops adding
// ticks when that rounding leaves the number range. A step can reach about 31 times the largest
// value on the axis (values of both signs on a chart only two ticks high), and the two rounded ends
// are subtracted, so values and periods are drawn up to 1/64 of the largest double (about 2.8e306).
// A point beyond that is left out as a gap in its line.
const CHART_VALUE_LIMIT = Number.MAX_VALUE / 64;

// The times of the chart's points, in years: every month, or MAX_CHART_STEPS even steps ending at
// the end of the period. Empty when the period itself cannot be drawn.
function chartTimes(years) {
    const totalMonths = Math.max(0, years) * 12;
    if (!(years <= CHART_VALUE_LIMIT)) return [];
    if (totalMonths <= MAX_CHART_STEPS) {
        return Array.from({ length: totalMonths + 1 }, (_, month) => month / 12);
    }
    // (step / steps) * years rather than years * step / steps: no overflow, and exactly `years`
    // at the last step.
    return Array.from({ length: MAX_CHART_STEPS + 1 }, (_, step) => (step / MAX_CHART_STEPS) * years);
}

// A series' points as the chart draws them: values it cannot place become gaps.
function drawablePoints(series) {
    return series.map(({ x, y }) => ({ x, y: Math.abs(y) <= CHART_VALUE_LIMIT ? y : NaN }));
}

// Draws the investment value and its inflation-adjusted value month by month. The values come
// from the investment, return and fees; `futureValue` is accepted for symmetry with the panel but
// not used. The inflation rate is read from its field.
function updateChart(initialInvestment, futureValue, years, annualReturn, managementFees) {
    const context = document.getElementById('roiChart').getContext('2d');
    const effectiveReturnRate = (annualReturn - managementFees) / 100;
    const inflationPercent = parseFloat(document.getElementById('inflationRate').value);
    const inflationRate = Number.isNaN(inflationPercent) ? 0 : inflationPercent / 100;

    const times = chartTimes(years);
    const investmentSeries = new Array(times.length);
    const adjustedSeries = new Array(times.length);
    times.forEach((t, index) => {
        const value = initialInvestment * Math.pow(1 + effectiveReturnRate, t);
        investmentSeries[index] = { x: t, y: value };
        adjustedSeries[index] = { x: t, y: value / Math.pow(1 + inflationRate, t) };
    });
    const investmentPoints = drawablePoints(investmentSeries);
    const adjustedPoints = drawablePoints(adjustedSeries);
    const drawn = (point) => !Number.isNaN(point.y);
    const anyDrawn = investmentPoints.some(drawn) || adjustedPoints.some(drawn);

    const canvas = context.canvas;
    if (roiChart) {
        const previous = roiChart;
        roiChart = null;
        previous.destroy();
        canvas.setAttribute('aria-label', CHART_NOT_DRAWN);
    }

    if (!anyDrawn) {
        // Nothing to draw: no axis is better than one that says nothing of these values.
        canvas.setAttribute('aria-label', times.length ? CHART_VALUES_TOO_LARGE : CHART_PERIOD_TOO_LONG);
        return;
    }

    roiChart = new Chart(context, {
        type: 'line',
        data: {
            datasets: [
                chartSeries('Investment Value', 'rgb(59, 130, 246)', 'rgba(59, 130, 246, 0.1)', investmentPoints),
                chartSeries('Inflation-Adjusted Value', 'rgb(168, 85, 247)', 'rgba(168, 85, 247, 0.1)', adjustedPoints),
            ],
        },
        options: {
            responsive: true,
            maintainAspectRatio: false,
            parsing: false,
            // The chart is rebuilt after every edit: draw it at once rather than replaying an
            // entrance animation each time (which also costs far more than the drawing itself).
            animation: false,
            interaction: { mode: 'index', intersect: false },
            plugins: {
                legend: {
                    display: true,
                    // No hiding a series by clicking its legend entry: the legend cannot be reached
                    // by keyboard, the chart's text alternative describes both series, and the
                    // next edit would rebuild the chart with both shown anyway.
                    onClick: null,
                    labels: { color: '#0f172a', font: { size: 12 } },
                },
                tooltip: {
                    mode: 'index',
                    intersect: false,
                    callbacks: {
                        title: (items) => (items.length ? 'Year ' + items[0].parsed.x.toFixed(2) : ''),
                        label: (item) => item.dataset.label + ': ' + formatDollars(item.parsed.y),
                    },
                },
            },
            scales: {
                x: {
                    type: 'linear',
                    grid: { color: GRID_COLOUR },
                    ticks: {
                        color: TICK_COLOUR,
                        callback: (value) => (Number.isInteger(value) ? 'Year ' + value : ''),
                    },
                },
                y: {
                    grid: { color: GRID_COLOUR },
                    ticks: {
                        color: TICK_COLOUR,
                        callback: (value) => '$' + localeNumberFormat.format(value),
                    },
                },
            },
        },
    });
    const tooLarge = (point) => Math.abs(point.y) > CHART_VALUE_LIMIT;
    const leftOut = investmentSeries.some(tooLarge) || adjustedSeries.some(tooLarge);
    canvas.setAttribute(
        'aria-label',
        chartDescription(years, investmentSeries, adjustedSeries) + (leftOut ? CHART_PART_LEFT_OUT : ''),
    );
}

// The chart's text alternative: where both lines start and end.
function chartDescription(years, investmentSeries, adjustedSeries) {
    const last = investmentSeries.length - 1;
    return (
        `Projection over ${years} ${years === 1 ? 'year' : 'years'}: investment value from ${formatDollars(investmentSeries[0].y)} ` +
        `to ${formatDollars(investmentSeries[last].y)}; inflation-adjusted value from ` +
        `${formatDollars(adjustedSeries[0].y)} to ${formatDollars(adjustedSeries[last].y)}`
    );
}

// ---------------------------------------------------------------------------------------------
// Gold button pulse

// The two gold buttons pulse forever, and every frame of that costs the engine a repaint. They
// pulse only while someone can see them: on screen, in a focused window, in a visible document.
// Reduced motion is the style sheet's business (it removes the pulse altogether).
(() => {
    const buttons = Array.from(document.querySelectorAll('.btn-gold, .btn-gold-dark'));
    const onScreen = new Set();
    let windowFocused = document.hasFocus();

    function updatePulse() {
        const seen = windowFocused && !document.hidden;
        for (const button of buttons) {
            button.style.animationPlayState = seen && onScreen.has(button) ? '' : 'paused';
        }
    }

    const observer = new IntersectionObserver((entries) => {
        for (const entry of entries) {
            if (entry.isIntersecting) {
                onScreen.add(entry.target);
            } else {
                onScreen.delete(entry.target);
            }
        }
        updatePulse();
    });
    buttons.forEach((button) => observer.observe(button));

    window.addEventListener('focus', () => {
        windowFocused = true;
        updatePulse();
    });
    window.addEventListener('blur', () => {
        windowFocused = false;
        updatePulse();
    });
    document.addEventListener('visibilitychange', updatePulse);
    updatePulse();
})();
