#pragma once

#include <curl/curl.h>

#include <memory>

// Owners of libcurl's C handles: each is released however the transfer ends.
struct CurlEasyCleanup
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListFree
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlShareCleanup
{
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlListPtr = std::unique_ptr<curl_slist, CurlListFree>;
using CurlSharePtr = std::unique_ptr<CURLSH, CurlShareCleanup>;

// Appends a copy of line; on failure (out of memory) the list stays as it was.
inline void AppendCurlList(CurlListPtr& list, const char* line)
{
    if (curl_slist* grown = curl_slist_append(list.get(), line)) {
        (void)list.release();
        list.reset(grown);
    }
}
