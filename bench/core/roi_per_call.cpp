// calculate_roi from argument text to reply text, in ns per call, with the standard clock only, so
// the same program runs natively and as a Windows program under Wine. Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/bridge.hpp"

int main()
{
    const std::string args =
        R"({"input":{"initial_investment":10000,"silver_price":84.71,"investment_period":25,)"
        R"("annual_return":5.7,"inflation_rate":2.5,"management_fees":0.5}})";
    const kestrova::Payload payload{args};
    constexpr int calls = 200000;
    std::vector<double> rounds;
    std::size_t reply_bytes = 0;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            const kestrova::Reply reply =
                kestrova::dispatch({"calculate_roi", payload, "main", true}, nullptr);
            reply_bytes += reply.ok() ? reply.value().size() : 0;
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        rounds.push_back(elapsed.count() / calls);
    }
    std::sort(rounds.begin(), rounds.end());
    std::printf(
        "calculate_roi: median %.0f ns/call, best %.0f ns/call (%d calls x %zu rounds, %zu reply bytes)\n",
        rounds[rounds.size() / 2], rounds.front(), calls, rounds.size(), reply_bytes);
    return reply_bytes > 0 ? 0 : 1;
}
