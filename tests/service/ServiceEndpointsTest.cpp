/*
 * Checks that bytes encoded by hand come back as the plain text, and that ServiceEndpoints gives
 * the addresses configured in the build unless others are passed in. The expected addresses come
 * from macros, so the tests don't repeat them.
 */
#include <gtest/gtest.h>

#include "service/updates/HiddenEndpoints.h"
#include "service/updates/ServiceEndpoints.h"

namespace
{
TEST (HiddenText, DecodesByteArithmeticOverItsTable)
{
    // "ab" under seed 10, step 3, offset 59: ('a' ^ 10) + 59 and ('b' ^ 13) + 59.
    static const volatile unsigned char bytes[] = { (unsigned char) ((0x61 ^ 10) + 59), (unsigned char) ((0x62 ^ 13) + 59) };
    const HiddenText hidden { bytes, 2, 10, 3, 59 };

    EXPECT_EQ (revealHiddenText (hidden), "ab");
}

TEST (HiddenText, WrapsKeysAndOffsetsAroundAByte)
{
    // The second key, 0xfe + 0x80, wraps to 0x7e. Both sums wrap too: 0x84 + 200 is stored as 0x4c
    // and 0x3f + 200 as 0x07, so decoding must subtract modulo 256.
    static const volatile unsigned char bytes[] = { (unsigned char) (((0x7a ^ 0xfe) + 200) & 0xff),
                                                   (unsigned char) (((0x41 ^ ((0xfe + 0x80) & 0xff)) + 200) & 0xff) };
    const HiddenText hidden { bytes, 2, 0xfe, 0x80, 200 };

    EXPECT_EQ (revealHiddenText (hidden), "zA");
}

// The build writes the addresses in hidden form; what the program assembles
// must be exactly the configured text.
TEST (ServiceEndpoints, BuiltInAddressesAreTheConfiguredOnes)
{
    const ServiceEndpoints builtIn;
    EXPECT_EQ (builtIn.versionEndpoint(), KESTRUNE_TEST_VERSION_ENDPOINT);
    EXPECT_EQ (builtIn.linkEndpoint(), KESTRUNE_TEST_LINK_ENDPOINT);
}

TEST (ServiceEndpoints, CanBePointedElsewhereAndBack)
{
    auto endpoints = ServiceEndpoints ("http://127.0.0.1:9/v?a&b=c+d%2Be", "http://127.0.0.1:9/l");
    EXPECT_EQ (endpoints.versionEndpoint(), "http://127.0.0.1:9/v?a&b=c+d%2Be");
    EXPECT_EQ (endpoints.linkEndpoint(), "http://127.0.0.1:9/l");

    // Two empty arguments bring the built-in addresses back.
    endpoints = ServiceEndpoints ({}, {});
    EXPECT_EQ (endpoints.versionEndpoint(), KESTRUNE_TEST_VERSION_ENDPOINT);
    EXPECT_EQ (endpoints.linkEndpoint(), KESTRUNE_TEST_LINK_ENDPOINT);
}
} // namespace
