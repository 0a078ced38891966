#pragma once

#include <optional>
#include <string>

// The update service's two endpoints, handed to the update-info request. The
// built-in ones are kept in hidden form and revealed only when asked for;
// tests and tools may point the client at another service.
class ServiceEndpoints
{
public:
    // The endpoints built into the program.
    ServiceEndpoints() = default;
    // Another service's endpoints; two empty texts mean the built-in ones.
    ServiceEndpoints (std::string versionUrl, std::string linkUrl);

    std::string versionEndpoint() const;
    std::string linkEndpoint() const;

private:
    std::optional<std::string> versionUrl;
    std::optional<std::string> linkUrl;
};
