#include <gtest/gtest.h>

#include "service/HiddenEndpoints.h"
#include "service/ServiceEndpoints.h"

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
    static const volatile unsigned char bytes[] = { (unsigned char) (((0x7a ^ 0xfe) + 200) & 0xff),
                                                   (unsigned char) (((0x41 ^ ((0xfe + 0x80) & 0xff)) + 200) & 0xff) };
    const HiddenText hidden { bytes, 2, 0xfe, 0x80, 200 };

    EXPECT_EQ (revealHiddenText (hidden), "zA");
}

TEST (ServiceEndpoints, BuiltInAddressesAreAbsoluteHttpUrls)
{
    for (const auto& url : { versionEndpoint(), linkEndpoint() })
    {
        EXPECT_TRUE (url.isWellFormed());
        EXPECT_TRUE (url.toString (false).startsWith ("http")) << url.toString (false);
        EXPECT_EQ (url.getParameterNames().size(), 0);
    }

    EXPECT_NE (versionEndpoint().toString (false), linkEndpoint().toString (false));
}

TEST (ServiceEndpoints, CanBePointedElsewhereAndBack)
{
    const auto builtInVersion = versionEndpoint().toString (false);
    const auto builtInLink = linkEndpoint().toString (false);

    setServiceEndpoints ("http://127.0.0.1:9/v", "http://127.0.0.1:9/l");
    EXPECT_EQ (versionEndpoint().toString (false), "http://127.0.0.1:9/v");
    EXPECT_EQ (linkEndpoint().toString (false), "http://127.0.0.1:9/l");

    setServiceEndpoints ({}, {});
    EXPECT_EQ (versionEndpoint().toString (false), builtInVersion);
    EXPECT_EQ (linkEndpoint().toString (false), builtInLink);
}
} // namespace
