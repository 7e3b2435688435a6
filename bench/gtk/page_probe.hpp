#pragma once

#include <string>
#include <string_view>

// page_probe.js, compiled in: what the window figures ask of the page (see that file).
extern const std::string_view page_probe;

// The page probe's 'steps' phase as the body of an async function of `processStart` (ms since the
// epoch): the page's own steps as lines of "<ms> ms  page: <step>" in order, the times since
// `processStart`, as the probes' timelines print theirs.
inline std::string page_steps_script()
{
    return "const phase = 'steps';\nconst steps = await (async () => {\n" + std::string(page_probe) +
           "\n})();\nsteps.sort((a, b) => a[0] - b[0]);\n"
           "return steps.map(([t, name]) => (t - processStart).toFixed(0).padStart(6) + ' ms  page: ' + name)"
           ".join('\\n');";
}
