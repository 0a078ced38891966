#pragma once

#include <memory>

class NameLookups;

// Connections, TLS sessions and name look-ups kept from one transfer to the
// next, so that requests one after another to the same server go over one
// connection, made with one handshake, after one look-up. Transfers on several threads may use
// one cache at once; it is made and destroyed on a worker like the transfers,
// and outlives every transfer that uses it.
class ConnectionCache
{
public:
    ConnectionCache();
    ~ConnectionCache();

    ConnectionCache (const ConnectionCache&) = delete;
    ConnectionCache& operator= (const ConnectionCache&) = delete;

    // Lets a curl easy handle (CURL*) take from and give back to this cache.
    void shareWith (void* easyHandle) const;

    // The look-ups whose answers the transfers using this cache hand libcurl.
    NameLookups& nameLookups() const;

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
