#include <gtest/gtest.h>

#include <cfenv>

#include "platform/crt.h"

TEST(CrtRand, FollowsTheClassicSequence) {
    crt_srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int e : expected) EXPECT_EQ(crt_rand(), e);

    // Reseeding starts the same sequence again; every value stays within 15 bits.
    crt_srand(4711);
    int first = crt_rand();
    for (int i = 0; i < 10000; ++i) {
        int r = crt_rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, CRT_RAND_MAX);
    }
    crt_srand(4711);
    EXPECT_EQ(crt_rand(), first);
}

TEST(CrtMathErrors, FlagsTurnIntoErrorKinds) {
    volatile float zero = 0.0f, one = 1.0f, big = 3e38f;
    crt_ClearMathErrors();
    EXPECT_EQ(crt_TakeMathError(), MATHERR_NONE);

    volatile float r = zero / zero;
    EXPECT_EQ(crt_TakeMathError(), MATHERR_DOMAIN);
    r = one / zero;
    EXPECT_EQ(crt_TakeMathError(), MATHERR_SING);
    r = big * big;
    EXPECT_EQ(crt_TakeMathError(), MATHERR_OVERFLOW);
    // Inexact and underflow results are everyday arithmetic, not errors.
    r = one / 3.0f;
    r = 1e-30f * 1e-30f;
    EXPECT_EQ(crt_TakeMathError(), MATHERR_NONE);
    (void)r;
}

TEST(CrtMathErrors, AForeignCallGuardKeepsTheCallersFlagsAndModes) {
    volatile double zero = 0.0, one = 1.0;
    volatile double r;
    crt_ClearMathErrors();
    {
        ForeignCallGuard fpu;
        r = zero / zero;
        std::fesetround(FE_UPWARD);
    }
    EXPECT_EQ(crt_TakeMathError(), MATHERR_NONE);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);

    // What the caller raised before the call is still there after it.
    r = one / zero;
    {
        ForeignCallGuard fpu;
        r = zero / zero;
    }
    EXPECT_EQ(crt_TakeMathError(), MATHERR_SING);
    (void)r;
}

TEST(CrtPipe, CarriesBytesAndReportsWhatWaits) {
    int fds[2];
    ASSERT_EQ(crt_pipe(fds, 65536), 0);
    EXPECT_EQ(crt_pending(fds[0]), 0);
    EXPECT_EQ(crt_write(fds[1], "hello", 5), 5);
    EXPECT_EQ(crt_pending(fds[0]), 5);
    char buf[8] = {};
    EXPECT_EQ(crt_read(fds[0], buf, 5), 5);
    EXPECT_STREQ(buf, "hello");
    crt_close(fds[0]);
    crt_close(fds[1]);
}

TEST(CrtRand, TheCosmeticGeneratorNeverMovesTheSimulationSequence) {
    crt_srand(4711);
    int plain[32];
    for (int& r : plain) r = crt_rand();

    // Any number of cosmetic draws between simulation draws, and reseeding it,
    // leave the simulation sequence as it was.
    crt_srand(4711);
    crt_CosmeticSrand(99);
    for (int i = 0; i < 32; ++i) {
        for (int k = 0; k < i % 4; ++k) crt_CosmeticRand();
        if (i == 10) crt_CosmeticSrand(7);
        EXPECT_EQ(crt_rand(), plain[i]) << i;
    }

    // Same law as the simulation generator, and its own state: seeding the
    // simulation does not reseed it.
    crt_CosmeticSrand(1);
    crt_srand(1);
    crt_rand();
    const int expected[] = {41, 18467, 6334, 26500};
    for (int e : expected) EXPECT_EQ(crt_CosmeticRand(), e);
}
