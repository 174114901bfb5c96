// The errors of a Monte Carlo run: their draws (from the seed and the run's index alone,
// normally distributed with the sizes asked for) and the dispersion file that sizes them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mission/dispersions.h"
#include "runner/script.h"

namespace {

TEST(Draws, ComeFromTheSeedAndTheIndexAlone) {
    const runner::Dispersions d = runner::Dispersions::defaults();
    const runner::Draws a = runner::draw(d, 42, 7);
    const runner::Draws again = runner::draw(d, 42, 7);
    EXPECT_EQ(a.values, again.values);
    EXPECT_NE(a.values, runner::draw(d, 42, 8).values);
    EXPECT_NE(a.values, runner::draw(d, 43, 7).values);
    // Indices past 32 bits are runs of their own, not their low bits' again.
    EXPECT_NE(runner::draw(d, 42, 7).values, runner::draw(d, 42, 7 + (std::uint64_t{1} << 32)).values);
}

TEST(Draws, AnErrorSwitchedOffDrawsZeroAndLeavesTheOthersAsTheyWere) {
    const runner::Dispersions all = runner::Dispersions::defaults();
    const runner::Dispersions some = runner::parse_dispersions("kick_pointing off\n", "d.txt");
    const std::size_t off = runner::error_index("kick_pointing");
    const runner::Draws a = runner::draw(all, 1, 3);
    const runner::Draws b = runner::draw(some, 1, 3);
    for (std::size_t i = 0; i < all.sigma.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            if (i == off) EXPECT_EQ(b[i][c], 0.0);
            else EXPECT_EQ(a[i][c], b[i][c]) << runner::error_kinds()[i].name;
        }
    // The components an error does not have stay zero.
    EXPECT_EQ(a[runner::error_index("stage4_impulse")][1], 0.0);
    EXPECT_EQ(a[runner::error_index("kick_tipoff")][2], 0.0);
}

TEST(Draws, AreNormalWithTheSizeAsked) {
    // Over many runs each component's mean is near 0 and its standard deviation near the
    // size (standard errors of sigma/sqrt(n) and sigma/sqrt(2n)), and a share of 68.3 % lies
    // within one sigma, 95.4 % within two, as for any normal distribution.
    const runner::Dispersions d = runner::parse_dispersions("tracking_position 250\n", "d.txt");
    const std::size_t e = runner::error_index("tracking_position");
    const int n = 20000;
    double sum = 0.0, sum2 = 0.0;
    int within1 = 0, within2 = 0;
    for (int i = 0; i < n; ++i) {
        const double x = runner::draw(d, 9, static_cast<std::uint64_t>(i))[e][1];
        sum += x;
        sum2 += x * x;
        within1 += std::abs(x) < 250.0 ? 1 : 0;
        within2 += std::abs(x) < 500.0 ? 1 : 0;
    }
    const double mean = sum / n;
    const double sigma = std::sqrt(sum2 / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 4.0 * 250.0 / std::sqrt(n));
    EXPECT_NEAR(sigma, 250.0, 4.0 * 250.0 / std::sqrt(2.0 * n));
    EXPECT_NEAR(within1 / double(n), 0.6827, 0.01);
    EXPECT_NEAR(within2 / double(n), 0.9545, 0.006);
}

TEST(DispersionFile, ResizesSwitchesAndScalesTheErrors) {
    const auto defaults = runner::Dispersions::defaults();
    const auto d = runner::parse_dispersions(
        "# a comment line\n"
        "all x0.5\n"
        "kick_pointing 0.4   # degrees\n"
        "cutoff_velocity off\n"
        "tracking_velocity on\n",
        "d.txt");
    EXPECT_EQ(d.sigma[runner::error_index("kick_pointing")], 0.4);
    EXPECT_EQ(d.sigma[runner::error_index("cutoff_velocity")], 0.0);
    EXPECT_EQ(d.sigma[runner::error_index("tracking_velocity")], defaults.sigma[runner::error_index("tracking_velocity")]);
    EXPECT_EQ(d.sigma[runner::error_index("stage4_impulse")], 0.5 * defaults.sigma[runner::error_index("stage4_impulse")]);
    // Read back from its own text, it is the same.
    EXPECT_EQ(runner::parse_dispersions(d.text(), "again.txt").sigma, d.sigma);
}

TEST(DispersionFile, RefusesWhatItCannotReadNamingTheLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"kick_pointing 0.2\nkick_pointin 0.2\n", "d.txt:2: unknown error \"kick_pointin\""},
        {"stage4_impulse -1\n", "d.txt:1: the size -1 is negative"},
        {"stage4_impulse x-2\n", "d.txt:1: the factor -2 is negative"},
        {"stage4_impulse\n", "d.txt:1: expected \"NAME SIZE\""},
        {"stage4_impulse 1 2\n", "d.txt:1: expected \"NAME SIZE\""},
        {"stage4_impulse lots\n", "d.txt:1: \"lots\" is no size"},
        {"\n\nall nan\n", "d.txt:3: \"nan\" is no size"},
    };
    for (const auto& c : cases) {
        try {
            runner::parse_dispersions(c.text, "d.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const runner::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
