// How far the projection's pow is from the C library's on the build machine, on inputs from the
// calculator's ranges. Prints figures; asserts nothing.
//
//   kestrova_pow_accuracy write <file>    (run as the Windows program) records each input with
//                                          power() and the compiler runtime's std::pow
//   kestrova_pow_accuracy compare <file>  (run natively) compares them with glibc's pow and with
//                                          a reference rounded from the long double pow
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "core/system/power.hpp"

namespace {

constexpr std::size_t input_count = 1u << 20;

struct Sample {
    double base;
    double exponent;
    double power;    // the core's power()
    double std_pow;  // std::pow of the compiler's runtime
};

// Growth factors (return minus fees) and inflation factors as the calculator forms them: rates in
// steps of 0.1 as typed, and arbitrary rates; periods of 1 to 100 years.
std::vector<Sample> make_inputs()
{
    std::mt19937_64 rng(20261215);
    std::uniform_int_distribution<int> tenths_return(-500, 500);
    std::uniform_int_distribution<int> tenths_fee(0, 100);
    std::uniform_int_distribution<int> tenths_inflation(0, 200);
    std::uniform_real_distribution<double> any_rate(-50.0, 50.0);
    std::uniform_int_distribution<int> period(1, 100);
    std::vector<Sample> samples(input_count);
    for (std::size_t i = 0; i < input_count; ++i) {
        double base = 0;
        switch (i % 3) {
            case 0:
                base = (tenths_return(rng) / 10.0 - tenths_fee(rng) / 10.0) / 100 + 1;
                break;
            case 1:
                base = tenths_inflation(rng) / 10.0 / 100 + 1;
                break;
            default:
                base = any_rate(rng) / 100 + 1;
                break;
        }
        samples[i] = {base, static_cast<double>(period(rng)), 0, 0};
    }
    return samples;
}

// Distance in units in the last place between two finite doubles of the same sign.
std::uint64_t ulps(double a, double b)
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    if (x < 0) x = INT64_MIN - x;
    if (y < 0) y = INT64_MIN - y;
    return x > y ? static_cast<std::uint64_t>(x - y) : static_cast<std::uint64_t>(y - x);
}

struct Tally {
    const char* name;
    std::size_t equal_to_glibc = 0;
    std::size_t correctly_rounded = 0;
    std::uint64_t worst_vs_glibc = 0;
    std::uint64_t worst_vs_reference = 0;

    void add(double value, double glibc, double reference)
    {
        const std::uint64_t g = ulps(value, glibc);
        const std::uint64_t r = ulps(value, reference);
        equal_to_glibc += g == 0;
        correctly_rounded += r == 0;
        worst_vs_glibc = std::max(worst_vs_glibc, g);
        worst_vs_reference = std::max(worst_vs_reference, r);
    }

    void print(std::size_t n) const
    {
        std::printf(
            "%-28s equal to glibc %7zu (%6.3f %%), worst %llu ulp; correctly rounded %6.3f %%, worst %llu "
            "ulp\n",
            name, equal_to_glibc, 100.0 * equal_to_glibc / n, static_cast<unsigned long long>(worst_vs_glibc),
            100.0 * correctly_rounded / n, static_cast<unsigned long long>(worst_vs_reference));
    }
};

int write(const char* path)
{
    std::vector<Sample> samples = make_inputs();
    for (auto& s : samples) {
        s.power = kestrova::power(s.base, s.exponent);
        s.std_pow = std::pow(s.base, s.exponent);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("%zu samples written\n", samples.size());
    return 0;
}

int compare(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Sample> samples(input_count);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(Sample)));
    if (in.gcount() != static_cast<std::streamsize>(samples.size() * sizeof(Sample))) {
        std::fprintf(stderr, "cannot read %zu samples from %s\n", samples.size(), path);
        return 1;
    }
    Tally recorded_power{"recorded power()"};
    Tally recorded_std_pow{"recorded std::pow"};
    Tally glibc{"glibc pow (this machine)"};
    for (const auto& s : samples) {
        const double native = std::pow(s.base, s.exponent);
        // powl carries 11 more bits: rounding it gives the correctly rounded pow but for rare hard cases.
        const double reference = static_cast<double>(
            std::pow(static_cast<long double>(s.base), static_cast<long double>(s.exponent)));
        recorded_power.add(s.power, native, reference);
        recorded_std_pow.add(s.std_pow, native, reference);
        glibc.add(native, native, reference);
    }
    std::printf("%zu inputs: growth and inflation factors from the calculator's ranges, periods 1 to 100\n",
                samples.size());
    recorded_power.print(samples.size());
    recorded_std_pow.print(samples.size());
    glibc.print(samples.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "write") == 0) return write(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "compare") == 0) return compare(argv[2]);
    std::fprintf(stderr, "usage: kestrova_pow_accuracy write|compare <file>\n");
    return 2;
}
