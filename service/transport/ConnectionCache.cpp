/*
 * Keeps one curl share handle that easy handles are attached to, with the mutexes guarding it and
 * the name look-ups beside it. The constructor readies the library, creates the share and installs
 * the lock callbacks before naming the data to share. During transfers curl calls those callbacks
 * from whichever thread touches shared data.
 */
#include "service/transport/ConnectionCache.h"

#include "errors/Errors.h"
#include "platform/CurlLibrary.h"
#include "service/transport/NameLookups.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

// curl asks for one lock per kind of shared data; a mutex each keeps a name
// look-up from waiting for a connection being handed back.
struct ConnectionCache::Shared
{
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    NameLookups names;

    static void lock (CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        // The access kind is ignored, so readers exclude one another as well.
        static_cast<Shared*> (user)->locks[(std::size_t) data].lock();
    }

    static void unlock (CURL*, curl_lock_data data, void* user)
    {
        static_cast<Shared*> (user)->locks[(std::size_t) data].unlock();
    }
};

ConnectionCache::ConnectionCache()
    : shared (std::make_unique<Shared>())
{
    openCurlLibrary();
    static std::once_flag once;
    // curl's global set-up belongs to the process, so further caches skip it.
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    shared->share = curl_share_init();

    if (shared->share == nullptr)
        throw ClientError ("the transfer could not be set up");

    auto* share = shared->share;
    curl_share_setopt (share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt (share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // curl passes this pointer to lock and unlock as user; it must stay valid until the share is
    // cleaned up.
    curl_share_setopt (share, CURLSHOPT_USERDATA, shared.get());
    curl_share_setopt (share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt (share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt (share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

// This body runs before the member shared is destroyed, so the mutexes curl takes during cleanup
// still exist.
ConnectionCache::~ConnectionCache()
{
    // Closes the connections still kept.
    curl_share_cleanup (shared->share);
}

void ConnectionCache::shareWith (void* easyHandle) const
{
    curl_easy_setopt (static_cast<CURL*> (easyHandle), CURLOPT_SHARE, shared->share);
}

NameLookups& ConnectionCache::nameLookups() const
{
    return shared->names;
}
