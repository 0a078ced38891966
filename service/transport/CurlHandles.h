#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

// Owners of libcurl's handles, for the transport's own files.
struct EasyDeleter
{
    void operator() (CURL* easy) const { curl_easy_cleanup (easy); }
};

struct MultiDeleter
{
    void operator() (CURLM* multi) const { curl_multi_cleanup (multi); }
};

struct HeaderListDeleter
{
    void operator() (curl_slist* list) const { curl_slist_free_all (list); }
};

struct UrlDeleter
{
    void operator() (CURLU* url) const { curl_url_cleanup (url); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// ASCII lower case, as HTTP compares names and schemes.
std::string lowerCase (std::string text);

// The scheme of address in lower case; empty when it has none.
std::string schemeOf (const std::string& address);
