// Native figures: one calculate_roi call from argument text to reply text, and the request resolver
// for the document, the script and a miss (which falls back to the document).
#include <benchmark/benchmark.h>

#include <string>

#include "core/assets.hpp"
#include "core/bridge.hpp"
#include "core/roi.hpp"

namespace {

const std::string default_args =
    R"({"input":{"initial_investment":10000,"silver_price":84.71,"investment_period":25,)"
    R"("annual_return":5.7,"inflation_rate":2.5,"management_fees":0.5}})";

void calculate_roi_call(benchmark::State& state)
{
    const kestrova::Payload payload{default_args};
    for (auto _ : state) {
        kestrova::Reply reply = kestrova::dispatch({"calculate_roi", payload, "main", true}, nullptr);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(calculate_roi_call);

void resolve(benchmark::State& state, const char* url)
{
    for (auto _ : state) {
        auto response = kestrova::resolve_request(kestrova::embedded_assets(), url, "kestrova://app");
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK_CAPTURE(resolve, document, "kestrova://app/");
BENCHMARK_CAPTURE(resolve, script, "kestrova://app/script.js");
BENCHMARK_CAPTURE(resolve, miss, "kestrova://app/missing.png");

}  // namespace

BENCHMARK_MAIN();
