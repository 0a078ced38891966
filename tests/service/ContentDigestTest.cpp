#include "DownloadTestSupport.h"

#include "errors/Errors.h"
#include "service/download/BackgroundHash.h"
#include "service/headers/ContentDigest.h"
#include "service/download/ResumeRecord.h"
#include "service/download/StreamHash.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>

#include <sys/xattr.h>

using download_testing::answerByHand;
using download_testing::contentRange;
using download_testing::fileBytes;
using download_testing::namesIn;
using service_testing::messageOfThrown;

namespace
{
constexpr std::size_t fileSize = 300000;
constexpr std::size_t firstPart = 100000;
const std::string body = service_testing::sampleBytes (fileSize);

std::string digestOf (DigestAlgorithm algorithm, const std::string& bytes)
{
    StreamHash hash (algorithm);
    hash.update (bytes.data(), bytes.size());
    return hash.finish();
}

// Written out here rather than with juce::Base64: the table below is made
// while the program starts, before JUCE's debug stream registry exists.
std::string base64 (const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;

    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        const auto left = bytes.size() - i;
        std::uint32_t group = (std::uint32_t) (unsigned char) bytes[i] << 16;

        if (left > 1)
            group |= (std::uint32_t) (unsigned char) bytes[i + 1] << 8;

        if (left > 2)
            group |= (std::uint32_t) (unsigned char) bytes[i + 2];

        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        text += left > 2 ? alphabet[group & 63] : '=';
    }

    return text;
}

std::string withBitFlipped (std::string bytes, std::size_t at)
{
    bytes[at] = (char) (bytes[at] ^ 0x10);
    return bytes;
}

// Known answers: the hashes themselves, before they judge any download.
TEST (StreamHash, GivesTheKnownDigests)
{
    const auto hex = [] (const std::string& bytes) { return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0).toStdString(); };

    EXPECT_EQ (hex (digestOf (DigestAlgorithm::crc32c, "123456789")), "e3069283");
    EXPECT_EQ (hex (digestOf (DigestAlgorithm::md5, "abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ (hex (digestOf (DigestAlgorithm::sha256, "abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (hex (digestOf (DigestAlgorithm::sha512, "abc")),
               "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
               "454d4423643ce80e2a9ac94fa54ca49f");

    // Fed in pieces of every alignment, the CRC is the same as in one go.
    for (const auto split : { 1u, 3u, 7u, 8u, 13u, 4096u })
    {
        StreamHash pieces (DigestAlgorithm::crc32c);

        for (std::size_t at = 0; at < 20000; at += split)
            pieces.update (body.data() + at, std::min<std::size_t> (split, 20000 - at));

        EXPECT_EQ (pieces.finish(), digestOf (DigestAlgorithm::crc32c, body.substr (0, 20000))) << split;
    }
}

// Hashed on its own thread, bytes fed in pieces that end short of, on and
// past its blocks' edges give the digest of the same bytes in one go; one
// abandoned half way goes without a word.
TEST (BackgroundHash, GivesTheDigestOfWhatWasFed)
{
    const auto whole = service_testing::sampleBytes ((3 << 20) + 12345);
    constexpr std::size_t mebibyte = 1 << 20;

    for (const auto& [length, split] : { std::pair<std::size_t, std::size_t> { 0, 1 }, { 1, 1 }, { mebibyte - 1, 4096 },
                                        { mebibyte, mebibyte }, { mebibyte + 1, 65536 }, { whole.size(), 16384 },
                                        { whole.size(), whole.size() }, { whole.size(), 999999 } })
    {
        BackgroundHash hash (std::make_unique<StreamHash> (DigestAlgorithm::sha256));

        for (std::size_t at = 0; at < length; at += split)
            hash.update (whole.data() + at, std::min (split, length - at));

        EXPECT_EQ (hash.finish(), digestOf (DigestAlgorithm::sha256, whole.substr (0, length))) << length << " by " << split;
    }

    BackgroundHash abandoned (std::make_unique<StreamHash> (DigestAlgorithm::sha512));
    abandoned.update (whole.data(), whole.size());
}

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Served
{
    std::atomic<int> requests { 0 };
    std::mutex lock;
    std::vector<std::string> wanted;
};

// One answer of the server: the fields it vouches with and the bytes it sends.
using Answer = std::function<void (const httplib::Request&, httplib::Response&)>;

// A 200 with the whole body (or what stands for it).
Answer whole (Fields fields, const std::string& sent = body)
{
    return [fields, sent] (const httplib::Request& request, httplib::Response& response)
    {
        auto all = fields;
        all.emplace_back ("ETag", "\"v1\"");
        answerByHand (request, response, 200, all, sent);
    };
}

// A 200 that announces the whole body and breaks off after the first part.
Answer brokenOff (Fields fields)
{
    return [fields] (const httplib::Request&, httplib::Response& response)
    {
        for (const auto& [name, value] : fields)
            response.set_header (name.c_str(), value);

        response.set_header ("ETag", "\"v1\"");
        download_testing::breakOffAfter (response, body, firstPart);
    };
}

// The rest from from on (or what stands for it), as a range of the file.
Answer restFrom (std::size_t from, Fields fields, const std::string& sent = body)
{
    return [from, fields, sent] (const httplib::Request& request, httplib::Response& response)
    {
        auto all = fields;
        all.emplace_back ("ETag", "\"v1\"");
        all.emplace_back ("Content-Range", contentRange (from, fileSize - 1, fileSize));
        answerByHand (request, response, 206, all, sent.substr (from));
    };
}

const auto sha256 = base64 (digestOf (DigestAlgorithm::sha256, body));
const auto sha512 = base64 (digestOf (DigestAlgorithm::sha512, body));
const auto md5 = base64 (digestOf (DigestAlgorithm::md5, body));
const auto crc32c = base64 (digestOf (DigestAlgorithm::crc32c, body));
const auto otherSha256 = base64 (digestOf (DigestAlgorithm::sha256, body.substr (1)));
const auto flipped = withBitFlipped (body, 200000);

Fields repr256 { { "Repr-Digest", "sha-256=:" + sha256 + ":" } };

struct DigestCase
{
    const char* label;
    std::vector<Answer> answers;
    // Empty when the download succeeds, with checked; else the start of the ServerError's text.
    DigestAlgorithm checked;
    std::string failure;
    int requests;
    // Bytes left by an earlier run, with a record that lets this one resume
    // and, when recorded, the digest that run's answer vouched with.
    std::size_t leftByEarlierRun = 0;
    ExpectedDigest recorded = {};
};

class ServersDigest : public ::testing::TestWithParam<DigestCase>
{
protected:
    testing_support::LocalHttpServer http;
    service_testing::TemporaryFolder temporary;
    AsyncControlBlock control;
    Served served;

    std::string link() const { return http.url ("/files/kestrune.run"); }

    juce::File piece() const { return temporary.folder.getChildFile (".kestrune.run.part"); }

    void leavePiece (std::size_t size, const ExpectedDigest& recorded)
    {
        const auto piece = this->piece();
        ASSERT_TRUE (piece.replaceWithData (body.data(), size));
        const auto text = formatResumeRecord ({ "kestrune.run", resumeSource (link()), "\"v1\"", (std::int64_t) fileSize, recorded });
        ASSERT_TRUE (text.has_value());
        ASSERT_EQ (::setxattr (piece.getFullPathName().toRawUTF8(), "user.kestrune.resume", text->data(), text->size(), 0), 0);
    }
};

// Whatever form the server vouches with, the installer is the file it vouched
// for, or there is none: a file that disagrees is fetched whole once more,
// and a second disagreement is a named failure. A digest that cannot be read
// or checked fails nothing.
TEST_P (ServersDigest, DecidesWhetherTheInstallerIsKept)
{
    const auto answers = GetParam().answers;
    http.server.Get ("/files/.*", [this, answers] (const httplib::Request& request, httplib::Response& response)
    {
        {
            const std::lock_guard<std::mutex> hold (served.lock);
            served.wanted.push_back (request.get_header_value ("Want-Repr-Digest"));
        }

        const auto index = std::min<std::size_t> ((std::size_t) served.requests++, answers.size() - 1);
        answers[index] (request, response);
    });
    http.start();

    if (GetParam().leftByEarlierRun > 0)
        leavePiece (GetParam().leftByEarlierRun, GetParam().recorded);

    const auto run = [this] { return download_testing::runDownloadJob (control, temporary.folder, link(), fileSize); };

    if (GetParam().failure.empty())
    {
        EXPECT_EQ (run().checkedDigest, GetParam().checked);
        EXPECT_TRUE (fileBytes (temporary.folder.getChildFile ("kestrune.run")) == body);
        EXPECT_EQ (namesIn (temporary.folder), std::vector<std::string> { "kestrune.run" });
    }
    else
    {
        const auto message = messageOfThrown<ServerError> (run);
        EXPECT_EQ (message.rfind (GetParam().failure, 0), 0u) << message;
        EXPECT_TRUE (namesIn (temporary.folder).empty());
    }

    EXPECT_EQ (served.requests, GetParam().requests);
    EXPECT_EQ (served.wanted, std::vector<std::string> ((std::size_t) served.requests, "sha-256=10, sha-512=3"));
}

// What a later run would find beside the piece: the digest the first answer
// vouched with, while the rest is still to come.
TEST_F (ServersDigest, KeepsTheVouchedDigestWithThePiece)
{
    std::optional<ResumeRecord> recordWhileResuming;
    const auto first = brokenOff (repr256);
    const auto rest = restFrom (firstPart, {});
    http.server.Get ("/files/.*", [&] (const httplib::Request& request, httplib::Response& response)
    {
        if (served.requests++ == 0)
            return first (request, response);

        char text[512];
        const auto size = ::getxattr (piece().getFullPathName().toRawUTF8(), "user.kestrune.resume", text, sizeof (text));
        recordWhileResuming = size > 0 ? parseResumeRecord (std::string (text, (std::size_t) size)) : std::nullopt;
        rest (request, response);
    });
    http.start();

    EXPECT_EQ (download_testing::runDownloadJob (control, temporary.folder, link(), fileSize).checkedDigest, DigestAlgorithm::sha256);
    ASSERT_TRUE (recordWhileResuming.has_value());
    EXPECT_EQ (recordWhileResuming->digest, (ExpectedDigest { DigestAlgorithm::sha256, digestOf (DigestAlgorithm::sha256, body) }));
}

const std::string mismatch = "the downloaded file does not match the server's digest: SHA-256 ";
constexpr auto none = DigestAlgorithm::none;

INSTANTIATE_TEST_SUITE_P (
    Forms, ServersDigest,
    ::testing::Values (
        DigestCase { "ReprDigestSha256", { whole (repr256) }, DigestAlgorithm::sha256, "", 1 },
        DigestCase { "ReprDigestSha512", { whole ({ { "Repr-Digest", "sha-512=:" + sha512 + ":" } }) }, DigestAlgorithm::sha512, "", 1 },
        DigestCase { "ContentDigestOfAWholeAnswer", { whole ({ { "Content-Digest", "sha-256=:" + sha256 + ":" } }) }, DigestAlgorithm::sha256, "", 1 },
        DigestCase { "DigestSha256", { whole ({ { "Digest", "SHA-256=" + sha256 } }) }, DigestAlgorithm::sha256, "", 1 },
        DigestCase { "DigestMd5", { whole ({ { "Digest", "MD5=" + md5 } }) }, DigestAlgorithm::md5, "", 1 },
        DigestCase { "ContentMd5", { whole ({ { "Content-MD5", md5 } }) }, DigestAlgorithm::md5, "", 1 },
        DigestCase { "GoogleCrc32c", { whole ({ { "x-goog-hash", "crc32c=" + crc32c } }) }, DigestAlgorithm::crc32c, "", 1 },
        DigestCase { "GoogleBothOnTwoLines", { whole ({ { "x-goog-hash", "crc32c=" + crc32c }, { "x-goog-hash", "md5=" + md5 } }) },
                     DigestAlgorithm::md5, "", 1 },
        DigestCase { "None", { whole ({}) }, none, "", 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

INSTANTIATE_TEST_SUITE_P (
    Outcomes, ServersDigest,
    ::testing::Values (
        DigestCase { "NotMatching", { whole ({ { "Repr-Digest", "sha-256=:" + otherSha256 + ":" } }) }, none, mismatch, 2 },
        DigestCase { "NotMatchingOnce", { whole ({ { "Repr-Digest", "sha-256=:" + otherSha256 + ":" } }), whole (repr256) },
                     DigestAlgorithm::sha256, "", 2 },
        DigestCase { "OneFlippedBit", { whole (repr256, flipped) }, none, mismatch, 2 },
        DigestCase { "OneFlippedBitOnce", { whole (repr256, flipped), whole (repr256) }, DigestAlgorithm::sha256, "", 2 },
        DigestCase { "OneFlippedBitUnderCrc32c", { whole ({ { "x-goog-hash", "crc32c=" + crc32c } }, flipped) }, none,
                     "the downloaded file does not match the server's digest: CRC32C ", 2 },
        DigestCase { "Resumed", { brokenOff (repr256), restFrom (firstPart, repr256) }, DigestAlgorithm::sha256, "", 2 },
        // The first answer vouched for nothing: the piece is hashed when the rest's answer does.
        DigestCase { "ResumedWithTheDigestOnTheRest", { brokenOff ({}), restFrom (firstPart, repr256) }, DigestAlgorithm::sha256, "", 2 },
        DigestCase { "ResumeWithADamagedSecondPart", { brokenOff (repr256), restFrom (firstPart, repr256, flipped), whole (repr256) },
                     DigestAlgorithm::sha256, "", 3 },
        DigestCase { "ResumeWithADamagedSecondPartTwice",
                     { brokenOff (repr256), restFrom (firstPart, repr256, flipped), whole (repr256, flipped) }, none, mismatch, 3 },
        DigestCase { "ResumedFromAnEarlierRun", { restFrom (120000, repr256) }, DigestAlgorithm::sha256, "", 1, 120000 },
        DigestCase { "ResumedFromAnEarlierRunDamaged", { restFrom (120000, repr256, flipped), whole (repr256) },
                     DigestAlgorithm::sha256, "", 2, 120000 },
        // The earlier run's answer vouched for the file, the rest's does not repeat it.
        DigestCase { "ResumedWithTheDigestAnEarlierRunKept", { restFrom (120000, {}) }, DigestAlgorithm::sha256, "", 1, 120000,
                     { DigestAlgorithm::sha256, digestOf (DigestAlgorithm::sha256, body) } },
        DigestCase { "ResumedWithTheDigestAnEarlierRunKeptDamaged", { restFrom (120000, {}, flipped), whole (repr256) },
                     DigestAlgorithm::sha256, "", 2, 120000, { DigestAlgorithm::sha256, digestOf (DigestAlgorithm::sha256, body) } },
        // Content-Digest and Content-MD5 of a 206 are of that part alone.
        DigestCase { "PartDigestsOfARange",
                     { brokenOff ({}), restFrom (firstPart, { { "Content-Digest", "sha-256=:" + otherSha256 + ":" }, { "Content-MD5", md5 } }) },
                     none, "", 2 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

INSTANTIATE_TEST_SUITE_P (
    SeveralAndUnreadable, ServersDigest,
    ::testing::Values (
        DigestCase { "StrongestOfSeveral",
                     { whole ({ { "Content-MD5", md5 }, { "Digest", "SHA-256=" + sha256 + ",MD5=" + md5 },
                                { "Repr-Digest", "sha-256=:" + sha256 + ":, sha-512=:" + sha512 + ":" } }) },
                     DigestAlgorithm::sha512, "", 1 },
        // The strongest decides: a weaker one that matches does not save a file.
        DigestCase { "StrongestDisagrees", { whole ({ { "Content-MD5", md5 }, { "Repr-Digest", "sha-256=:" + otherSha256 + ":" } }) },
                     none, mismatch, 2 },
        DigestCase { "UnknownAlgorithm", { whole ({ { "Repr-Digest", "sha-384=:" + sha512 + ":" }, { "Digest", "SHA=" + md5 } }) }, none, "", 1 },
        DigestCase { "UnknownAlgorithmBesideAKnownOne", { whole ({ { "Repr-Digest", "unixsum=12, sha-256=:" + sha256 + ":" } }) },
                     DigestAlgorithm::sha256, "", 1 },
        DigestCase { "MalformedBase64", { whole ({ { "Repr-Digest", "sha-256=:" + sha256.substr (1) + ":" } }) }, none, "", 1 },
        DigestCase { "NotAByteSequence", { whole ({ { "Repr-Digest", "sha-256=" + sha256 } }) }, none, "", 1 },
        DigestCase { "ShortDigest", { whole ({ { "Repr-Digest", "sha-256=:" + md5 + ":" } }) }, none, "", 1 },
        DigestCase { "TrailingComma", { whole ({ { "Repr-Digest", "sha-256=:" + sha256 + ":," } }) }, none, "", 1 },
        DigestCase { "MalformedStrongerBesideAWeakerOne", { whole ({ { "Repr-Digest", "sha-512=:abc:" }, { "Content-MD5", md5 } }) },
                     DigestAlgorithm::md5, "", 1 },
        DigestCase { "MalformedOldForm", { whole ({ { "Digest", "SHA-256 = " + sha256 } }) }, none, "", 1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });
} // namespace
