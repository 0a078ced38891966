#include "model/FailureCause.h"

#include "errors/Errors.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace
{
std::string lowerCase (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

bool containsAny (const std::string& lowerText, std::initializer_list<const char*> parts)
{
    return std::any_of (parts.begin(), parts.end(), [&] (const char* part) { return lowerText.find (part) != std::string::npos; });
}

bool startsWith (const std::string& text, const char* prefix)
{
    return text.rfind (prefix, 0) == 0;
}

// The first text between backticks, which the program's messages use for paths.
std::string firstQuoted (const std::string& message)
{
    const auto open = message.find ('`');
    const auto close = open == std::string::npos ? std::string::npos : message.find ('`', open + 1);
    return close == std::string::npos ? std::string() : message.substr (open + 1, close - open - 1);
}

std::string parentOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');

    if (slash == std::string::npos)
        return {};

    return slash == 0 ? std::string ("/") : path.substr (0, slash);
}

// "HTTP error code 404" gives 404; anything else 0.
int statusIn (const std::string& message)
{
    static const std::string prefix = "HTTP error code ";

    if (! startsWith (message, prefix.c_str()) || message.size() == prefix.size())
        return 0;

    int status = 0;

    for (auto i = prefix.size(); i < message.size() && status < 1000; ++i)
    {
        if (! std::isdigit ((unsigned char) message[i]))
            return 0;

        status = status * 10 + (message[i] - '0');
    }

    return status;
}

// The server's word on when to ask again, in whole seconds rounded up. A
// Retry-After of nothing ("0", a date gone by) is no wait to tell the user.
std::optional<std::chrono::seconds> waitAskedBy (const NetworkError& error)
{
    const auto& asked = error.statusDetail().retryAfter;

    if (! asked.has_value() || asked->count() <= 0)
        return std::nullopt;

    return std::chrono::ceil<std::chrono::seconds> (*asked);
}

FailureKind kindOfStatus (int status)
{
    if (status == 404 || status == 410)
        return FailureKind::notFound;

    if (status == 407)
        return FailureKind::proxy;

    if (status >= 400)
        return FailureKind::serverBusy;

    return FailureKind::unusableAnswer;
}

bool saysCutShort (const std::string& lower)
{
    return containsAny (lower, { "transfer broke off", "transfer ended after", "sent more than the announced",
                                 "where the update service announced", "answered a request for the rest" });
}

bool saysDamaged (const std::string& lower)
{
    return lower.rfind ("the downloaded file does not match the server's digest", 0) == 0;
}

// curl's reasons, and the program's own for the same failures.
FailureKind kindOfTransportReason (const std::string& lower)
{
    if (saysDamaged (lower))
        return FailureKind::damagedFile;

    if (saysCutShort (lower))
        return FailureKind::cutShort;

    if (containsAny (lower, { "proxy", "socks", "connect tunnel" }))
        return FailureKind::proxy;

    if (containsAny (lower, { "ssl", "tls", "certificate" }))
        return FailureKind::secureConnection;

    return FailureKind::cannotReach;
}

// An operating system's reason (strerror) for a failed file operation.
FailureKind kindOfFileReason (const std::string& lower)
{
    if (containsAny (lower, { "no space left", "quota exceeded" }))
        return FailureKind::diskFull;

    if (containsAny (lower, { "permission denied", "read-only file system", "operation not permitted" }))
        return FailureKind::folderNotWritable;

    return FailureKind::fileProblem;
}

FailureCause causeOfFileError (const std::string& message)
{
    const auto lower = lowerCase (message);
    const auto quoted = firstQuoted (message);

    if (startsWith (message, "not enough free space in "))
        return { FailureKind::diskFull, quoted, {} };

    if (startsWith (message, "failed to create directory ") || startsWith (message, "directory ")
        || (startsWith (message, "file ") && containsAny (lower, { "is not a dir" })))
        return { FailureKind::folderNotWritable, quoted, {} };

    if (startsWith (message, "refused to write the installer to "))
        return { FailureKind::unusableAnswer, {}, {} };

    // A write that fails after the file was opened is almost always a full
    // disk; the system's reason is not kept in this message.
    if (startsWith (message, "failed to write to file "))
        return { FailureKind::diskFull, parentOf (quoted), {} };

    if (startsWith (message, "failed to open file "))
        return { kindOfFileReason (lower), parentOf (quoted), {} };

    if (startsWith (message, "failed to move the downloaded installer "))
    {
        const auto target = message.find ("` to `");
        const auto targetPath = target == std::string::npos ? std::string() : firstQuoted (message.substr (target + 2));
        return { kindOfFileReason (lower), parentOf (targetPath), {} };
    }

    // A transfer that failed and left its piece behind: the transfer's reason comes first.
    if (message.find ("; the partial download stayed at `") != std::string::npos)
        return { kindOfTransportReason (lower), {}, {} };

    return { FailureKind::fileProblem, {}, {} };
}

FailureCause causeOf (const std::exception_ptr& error)
{
    if (error == nullptr)
        return {};

    try
    {
        std::rethrow_exception (error);
    }
    catch (const TaskCancelledError&)
    {
        return { FailureKind::cancelled, {}, {} };
    }
    catch (const IOError& e)
    {
        return causeOfFileError (e.what());
    }
    catch (const HttpError& e)
    {
        return { FailureKind::serverBusy, {}, waitAskedBy (e) };
    }
    catch (const ServerError& e)
    {
        const auto lower = lowerCase (e.what());
        return { saysDamaged (lower) ? FailureKind::damagedFile : saysCutShort (lower) ? FailureKind::cutShort : FailureKind::unusableAnswer, {}, {} };
    }
    catch (const ClientError& e)
    {
        if (const auto status = statusIn (e.what()); status != 0)
        {
            const auto kind = kindOfStatus (status);
            return { kind, {}, kind == FailureKind::serverBusy ? waitAskedBy (e) : std::nullopt };
        }

        return { kindOfTransportReason (lowerCase (e.what())), {}, {} };
    }
    catch (...)
    {
        return {};
    }
}
} // namespace

bool needsTheNetwork (FailureKind kind)
{
    return kind == FailureKind::cannotReach || kind == FailureKind::proxy || kind == FailureKind::cutShort
           || kind == FailureKind::offline;
}

FailureCause failureCauseOf (const std::exception_ptr& error, bool networkAvailable)
{
    auto cause = causeOf (error);

    if (! networkAvailable && needsTheNetwork (cause.kind))
        cause.kind = FailureKind::offline;

    return cause;
}

const char* failureSentenceKey (const FailureCause& cause)
{
    switch (cause.kind)
    {
        case FailureKind::notFound:
            return "The download server does not have the installer right now. Please try again later.";
        case FailureKind::serverBusy:
            return cause.wait.has_value() ? "The download server is busy. Please try again in {Count} s."
                                          : "The download server is busy or refused the request. Please try again later.";
        case FailureKind::cannotReach:
            return "Please check your Internet connection and try again.";
        case FailureKind::offline:
            return "This computer is offline. The program will try again by itself as soon as the network is back.";
        case FailureKind::secureConnection:
            return "A secure connection to the download server could not be made. Please check your computer's date and time, or ask your network administrator.";
        case FailureKind::proxy:
            return "The proxy server could not be used. Please check the proxy settings, or ask your network administrator.";
        case FailureKind::diskFull:
            return cause.folder.empty() ? "There is not enough free space for the installer. Please free some space or choose another folder."
                                        : "There is not enough free space in {Path}. Please free some space or choose another folder.";
        case FailureKind::folderNotWritable:
            return cause.folder.empty() ? "The installer cannot be saved in this folder. Please choose another folder."
                                        : "The installer cannot be saved in {Path}. Please choose another folder.";
        case FailureKind::fileProblem:
            return "Please check the path and permissions.";
        case FailureKind::cutShort:
            return "The download ended before the installer was complete. Please try again.";
        case FailureKind::unusableAnswer:
            return "The download server sent an answer this program cannot use. Please try again later.";
        case FailureKind::damagedFile:
            return "The installer arrived damaged. Please try again later.";
        case FailureKind::cancelled:
            return "The download was cancelled.";
        case FailureKind::other:
            break;
    }

    return "Please report this incident to customer support.";
}
