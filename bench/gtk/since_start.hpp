#pragma once

// The clocks of the window probes' timelines, the same in each of them.

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// Milliseconds since this process started (to the kernel's 10 ms clock tick of the start).
inline double since_start_ms()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 21; ++i) rest >> field;  // field 22 is the start time
    long long start_ticks = 0;
    rest >> start_ticks;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6 -
           static_cast<double>(start_ticks) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Milliseconds since the epoch: the page's clock (performance.timeOrigin + performance.now()).
inline double epoch_ms()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
