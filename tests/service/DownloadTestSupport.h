#pragma once

#include "ServiceTestSupport.h"

#include "async/AsyncControlBlock.h"
#include "service/download/DownloadJob.h"

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <string>

// What the resume, lock and size tests share: a loopback file server that
// counts what it sends, answers made by hand, and the one call of the job.
namespace download_testing
{
using ProgressCallback = std::function<void (double done, double total)>;

// Runs the download job for link into folder.
inline DownloadedInstaller runDownloadJob (const AsyncControlBlock& control, const juce::File& folder, const std::string& link,
                                           std::int64_t announcedSize = 0, const ProgressCallback& onProgress = {},
                                           const DownloadSettings& settings = {})
{
    return downloadInstaller (control,
                              [onProgress] (double done, double total, const std::string&)
                              {
                                  if (onProgress)
                                      onProgress (done, total);
                              },
                              [] (const RetryNotice&) {}, folder.getFullPathName().toStdString(), link, announcedSize, settings);
}

inline std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string ((const char*) data.getData(), data.getSize());
}

// The names in a folder, hidden ones included, sorted.
inline std::vector<std::string> namesIn (const juce::File& folder)
{
    std::vector<std::string> names;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.push_back (entry.getFileName().toStdString());

    std::sort (names.begin(), names.end());
    return names;
}

// An answer of the server's own making: httplib cuts no range of it.
inline void answerByHand (const httplib::Request& request, httplib::Response& response, int status,
                          const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body)
{
    const_cast<httplib::Request&> (request).ranges.clear();
    response.status = status;

    for (const auto& [name, value] : headers)
        response.set_header (name.c_str(), value);

    response.set_content (body, "application/octet-stream");
}

// A 200 that announces the whole body, sends the first sentBytes and closes.
inline void breakOffAfter (httplib::Response& response, const std::string& body, std::size_t sentBytes,
                           std::atomic<std::int64_t>* served = nullptr)
{
    response.status = 200;
    response.set_content_provider (body.size(), "application/octet-stream",
                                   [body, sentBytes, served] (size_t offset, size_t, httplib::DataSink& sink)
                                   {
                                       if (offset == 0)
                                       {
                                           sink.write (body.data(), sentBytes);

                                           if (served != nullptr)
                                               *served += (std::int64_t) sentBytes;
                                       }

                                       return offset == 0;
                                   });
}

// A chunked body that ends cleanly.
inline void sendChunked (httplib::Response& response, const std::string& body)
{
    response.status = 200;
    response.set_chunked_content_provider ("application/octet-stream", [body] (size_t offset, httplib::DataSink& sink)
    {
        if (offset < body.size())
            sink.write (body.data() + offset, std::min<size_t> (50000, body.size() - offset));
        else
            sink.done();

        return true;
    });
}

// "bytes FIRST-LAST/TOTAL"
inline std::string contentRange (std::size_t first, std::size_t last, std::size_t total)
{
    return fmt::format ("bytes {}-{}/{}", first, last, total);
}
} // namespace download_testing
