#pragma once

#include <string_view>

// page_probe.js, compiled in: what the window figures ask of the page (see that file).
extern const std::string_view page_probe;
