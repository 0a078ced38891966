/*
 * Answers version and link queries and serves the files of one folder on the loopback address,
 * over HTTP or HTTPS. The constructor registers the routes; bind must succeed before run, and it
 * records the port that links are built from. For a file, answerFile settles the status, headers
 * and range, then leaves a provider that reads, paces and breaks off the body piece by piece. That
 * provider shares the stopping flag with stop, so a deliberately silent answer can end early.
 */
#include "StandInServer.h"

#include "ServiceReplies.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int minEditorVersion = 10000;
// Size of each open file's buffer, and so the most that one provider call reads.
constexpr std::size_t pieceSize = 256 * 1024;

bool hasProductQuery (const httplib::Request& request)
{
    return request.has_param ("product") && request.get_param_value ("product") == "KestruneEditor"
        && request.has_param ("platform") && request.get_param_value ("platform") == "linux";
}

void refuseQuery (httplib::Response& response)
{
    response.status = 400;
    response.set_content ("bad query: product=KestruneEditor and platform=linux are required\n", "text/plain");
}

std::string percentEncoded (const std::string& name)
{
    static const char* digits = "0123456789ABCDEF";
    std::string encoded;

    for (const auto c : name)
    {
        // std::isalnum is undefined for negative values, and the shift below needs 0 to 255 to
        // index digits. A space, 0x20, becomes %20; a UTF-8 letter becomes one escape per byte.
        const auto byte = (unsigned char) c;

        if (std::isalnum (byte) || c == '-' || c == '_' || c == '.' || c == '~')
        {
            encoded += c;
        }
        else
        {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }

    return encoded;
}

// Size of a regular file (never one reached through a symbolic link), or -1.
long long regularFileSize (const std::string& path)
{
    struct stat info {};

    if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return -1;

    return (long long) info.st_size;
}

// A file of the folder opened for serving: a symbolic link placed in the
// folder is not followed, and only a regular file is served.
struct OpenFile
{
    explicit OpenFile (const std::string& path) : fd (::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC))
    {
        // fstat asks the descriptor, not the path, so type and size belong to the file that is
        // later read, even if the name is replaced meanwhile. An fd of -1 tells the caller that
        // nothing can be served.
        if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)))
        {
            ::close (fd);
            fd = -1;
        }
    }

    ~OpenFile()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int fd;
    struct stat info {};
    std::vector<char> buffer = std::vector<char> (pieceSize);
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Where this answer's bytes begin: a range is paced from its own start.
    std::optional<std::uint64_t> origin;
};

// Sleeps until sending sent bytes no longer runs ahead of the rate.
void keepToRate (const OpenFile& file, std::uint64_t end, std::uint64_t rate)
{
    if (rate == 0)
        return;

    // At 1000000 bytes per second, a range from 5000000 that has reached 5250000 has sent 250000
    // bytes and is due 0.25 seconds after the start. Multiplying before dividing keeps the
    // fraction of a second.
    const auto sent = end - file.origin.value_or (0);
    const auto due = file.started + std::chrono::microseconds (sent * 1000000 / rate);
    std::this_thread::sleep_until (due);
}

std::unique_ptr<httplib::Server> makeServer (const StandInOptions& options)
{
    if (options.tlsCertificate.empty())
        return std::make_unique<httplib::Server>();

    return std::make_unique<httplib::SSLServer> (options.tlsCertificate.c_str(), options.tlsKey.c_str());
}

// Changes whenever the file is replaced or rewritten.
std::string entityTag (const struct stat& info)
{
    // The quotes are part of the tag, as HTTP requires, so If-Range can be compared with it
    // unaltered.
    return "\"" + std::to_string ((long long) info.st_size) + "-" + std::to_string ((long long) info.st_mtim.tv_sec) + "."
         + std::to_string ((long long) info.st_mtim.tv_nsec) + "\"";
}

// False for a single range that starts at or beyond the end (or a suffix of
// no bytes): nothing of the file can be sent for it.
bool satisfiable (const httplib::Ranges& ranges, long long size)
{
    // Only a lone range is judged here; a request with none or several passes.
    if (ranges.size() != 1)
        return true;

    // The library gives a suffix range as first -1 with its byte count in last, and an open end as
    // last -1. With 100 bytes, 99- passes while 100- and -0 do not.
    const auto [first, last] = ranges.front();

    if (first < 0)
        return last > 0 && size > 0;

    return first < size && (last < 0 || last >= first);
}
} // namespace

// makeServer reads the member because the parameter has been moved from, so options must be
// initialised before server.
StandInServer::StandInServer (StandInOptions optionsToUse)
    : options (std::move (optionsToUse)), server (makeServer (options))
{
    // The handlers capture this, so the object must stay in place for as long as the server runs.
    server->Get ("/api/version", [this] (const httplib::Request& request, httplib::Response& response)
                { answerVersion (request, response); });
    server->Get ("/api/link", [this] (const httplib::Request& request, httplib::Response& response)
                { answerLink (request, response); });
    // The pattern also lets slashes through; answerFile turns such names away.
    server->Get ("/files/(.+)", [this] (const httplib::Request& request, httplib::Response& response)
                { answerFile (request, response); });

    // One line per request, so that a person or a test can follow what the program asked.
    server->set_logger ([] (const httplib::Request& request, const httplib::Response& response)
    {
        std::printf ("%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
        // Output to a pipe is buffered in blocks, so without the flush a waiting reader would see
        // the line late.
        std::fflush (stdout);
    });
}

bool StandInServer::bind()
{
    if (options.port == 0)
    {
        boundPort = server->bind_to_any_port ("127.0.0.1");
        return boundPort > 0;
    }

    boundPort = options.port;
    // is_valid is false for an HTTPS server whose certificate or key could not be loaded.
    return server->is_valid() && server->bind_to_port ("127.0.0.1", options.port);
}

const char* StandInServer::scheme() const
{
    return options.tlsCertificate.empty() ? "http" : "https";
}

void StandInServer::run()
{
    // Blocks until the server is stopped.
    server->listen_after_bind();
}

// May be called repeatedly and from another thread, as main does. The flag releases a stalled
// provider, which would otherwise keep its worker busy and delay the end of run.
void StandInServer::stop()
{
    *stopping = true;
    server->stop();
}

void StandInServer::answerVersion (const httplib::Request& request, httplib::Response& response) const
{
    if (! hasProductQuery (request))
        return refuseQuery (response);

    response.set_content (service_replies::versionReply (*versionNumber (options.version), options.version, minEditorVersion),
                          "application/json");
}

void StandInServer::answerLink (const httplib::Request& request, httplib::Response& response) const
{
    if (! hasProductQuery (request))
        return refuseQuery (response);

    const auto size = regularFileSize (filePath (options.installer));
    // With --port 0 only boundPort holds the real port, so links depend on bind having run.
    const auto base = options.linkBase.empty() ? std::string (scheme()) + "://127.0.0.1:" + std::to_string (boundPort)
                                                : options.linkBase;
    const auto link = base + "/files/" + percentEncoded (options.installer);
    // A missing installer has size -1 and is announced as 0; the link is sent all the same.
    const auto announced = options.announcedSize ? (long long) *options.announcedSize : std::max (size, 0LL);
    response.set_content (service_replies::linkReply (link, announced), "application/json");
}

void StandInServer::answerFile (const httplib::Request& request, httplib::Response& response) const
{
    const auto name = request.matches[1].str();

    if (! isPlainFileName (name))
    {
        response.status = 403;
        response.set_content ("only plain file names are served\n", "text/plain");
        return;
    }

    // Tested before the file is opened, so the chosen status is sent even when the installer does
    // not exist. Other files are unaffected.
    if (name == options.installer && options.installerStatus)
    {
        response.status = *options.installerStatus;

        if (options.retryAfter)
            response.set_header ("Retry-After", std::to_string (*options.retryAfter));

        response.set_content ("status chosen on the command line\n", "text/plain");
        return;
    }

    // The body is sent after this method returns, so the provider shares ownership; the descriptor
    // closes when its last copy goes.
    auto file = std::make_shared<OpenFile> (filePath (name));

    if (file->fd < 0)
    {
        response.status = 404;
        response.set_content ("no such file\n", "text/plain");
        return;
    }

    const auto size = (long long) file->info.st_size;
    const auto tag = entityTag (file->info);
    response.set_header ("ETag", tag);

    // The digest covers the whole file even when a range is sent.
    if (const auto digest = reprDigest (file->fd, tag); ! digest.empty())
        response.set_header ("Repr-Digest", digest);

    // A range is answered only for the file the client started on; for a
    // changed one the whole file comes with 200.
    if (request.has_header ("If-Range") && request.get_header_value ("If-Range") != tag)
    {
        // The library cuts the body by request.ranges after the handler returns, so clearing them
        // here is what makes it send the whole file.
        const_cast<httplib::Request&> (request).ranges.clear();
        response.status = 200;
    }

    // Comes after the If-Range test, so a stale range gets the new file rather than a 416.
    if (! satisfiable (request.ranges, size))
    {
        const_cast<httplib::Request&> (request).ranges.clear();
        response.status = 416;
        response.set_header ("Content-Range", "bytes */" + std::to_string (size));
        return;
    }

    // The fault, when asked for, hits the first answer only.
    std::optional<std::uint64_t> faultAt = options.breakAfter ? options.breakAfter : options.stallAfter;

    // exchange sets the flag and returns its old value in one step, so of two simultaneous answers
    // only one keeps the fault. Requests already refused above do not use it up.
    if (faultAt && faultUsed->exchange (true))
        faultAt.reset();

    const auto stall = options.stallAfter.has_value();
    const auto rate = options.rate;
    response.set_content_provider ((size_t) size, "application/octet-stream",
                                   [file, rate, faultAt, stall, halt = stopping] (size_t offset, size_t length, httplib::DataSink& sink)
                                   {
                                       auto piece = std::min (length, file->buffer.size());

                                       // The position counts from the start of the file, not of
                                       // the range. With no rate and a fault at 300000, the first
                                       // call sends 262144 bytes, the second is cut to 37856, and
                                       // the third has nothing left and fails.
                                       if (faultAt && offset + piece >= *faultAt)
                                       {
                                           piece = (size_t) (*faultAt > offset ? *faultAt - offset : 0);

                                           if (piece == 0)
                                           {
                                               // Silent until the stand-in stops, or a minute at most.
                                               for (int waited = 0; stall && waited < 600 && ! *halt; ++waited)
                                                   std::this_thread::sleep_for (std::chrono::milliseconds (100));

                                               // Returning false makes the library drop the
                                               // connection short of the announced length; for a
                                               // break this happens at once.
                                               return false;
                                           }
                                       }

                                       // A tenth of a second's bytes at a time keeps the flow
                                       // even: 5000 for a rate of 50000. The minimum of 1 keeps
                                       // rates below 10 moving.
                                       if (rate > 0)
                                           piece = std::min<size_t> (piece, std::max<std::uint64_t> (rate / 10, 1));

                                       if (! file->origin)
                                           file->origin = offset;

                                       const auto got = ::pread (file->fd, file->buffer.data(), piece, (off_t) offset);

                                       // The file has shrunk or cannot be read, so the announced
                                       // length can no longer be met.
                                       if (got <= 0)
                                           return false;

                                       keepToRate (*file, offset + (std::uint64_t) got, rate);
                                       return sink.write (file->buffer.data(), (size_t) got);
                                   });
}

std::string StandInServer::reprDigest (int fd, const std::string& tag) const
{
    if (options.digest == StandInOptions::Digest::none)
        return {};

    // Held while hashing, so simultaneous requests for one file hash it once. An empty entry means
    // not computed yet.
    const std::lock_guard<std::mutex> hold (digests->lock);
    auto& known = digests->byTag[tag];

    if (! known.empty())
        return known;

    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<char> buffer (1 << 20);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    off_t at = 0;
    EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr);

    // pread leaves the descriptor's position alone, so hashing does not disturb the provider's
    // reads.
    for (ssize_t got; (got = ::pread (fd, buffer.data(), buffer.size(), at)) > 0; at += got)
        EVP_DigestUpdate (context.get(), buffer.data(), (size_t) got);

    EVP_DigestFinal_ex (context.get(), digest, &size);

    // Flipped before encoding, so the header stays well formed and only the comparison fails.
    if (options.digest == StandInOptions::Digest::wrong)
        digest[0] ^= 1;

    // Base64 needs four characters per three bytes, rounded up, plus a terminator: 64 bytes take
    // 88 + 1 = 89, exactly this size.
    unsigned char encoded[4 * EVP_MAX_MD_SIZE / 3 + 4];
    const auto length = EVP_EncodeBlock (encoded, digest, (int) size);
    known = "sha-256=:" + std::string (reinterpret_cast<const char*> (encoded), (size_t) length) + ":";
    return known;
}

std::string StandInServer::filePath (const std::string& name) const
{
    return options.folder + "/" + name;
}

bool writeSampleFile (const std::string& path, std::uint64_t bytes)
{
    auto* out = std::fopen (path.c_str(), "wb");

    if (out == nullptr)
        return false;

    std::vector<std::uint64_t> block (1024 * 1024 / sizeof (std::uint64_t));
    // A fixed start gives the same bytes on every run. It must not be zero, because the shifts
    // below would then yield zeros forever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto left = bytes;
    bool ok = true;

    while (ok && left > 0)
    {
        for (auto& word : block)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }

        // The last block is cut to what is left: 1572864 bytes are written as 1048576 and then
        // 524288.
        const auto piece = (size_t) std::min<std::uint64_t> (left, block.size() * sizeof (std::uint64_t));
        ok = std::fwrite (block.data(), 1, piece, out) == piece;
        left -= piece;
    }

    // fclose stands first so that it also runs after a failed write; buffered bytes can still fail
    // to reach the disk here.
    return std::fclose (out) == 0 && ok;
}
