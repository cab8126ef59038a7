// What every HTTP transfer of this library sets up alike: libcurl's global
// state, made once per process by whichever transfer comes first, and an easy
// handle with the options downloads and form requests share. Only this
// library sees libcurl.
#pragma once
#include <curl/curl.h>

#include <string>

namespace VokD3D {

// Where a transfer's header lines, body bytes and progress checks go; each
// callback gets its own user pointer back.
struct SCurlCallbacks {
    curl_write_callback header = nullptr;
    void* headerUser = nullptr;
    curl_write_callback body = nullptr;
    void* bodyUser = nullptr;
    // Answers non-zero to end the transfer (the caller's stop flag).
    curl_xferinfo_callback progress = nullptr;
    void* progressUser = nullptr;
};

// curl_global_init, once; every function below calls it first.
void EnsureCurlGlobal();

// A new easy handle for `url`: our user agent, no signals (transfers run on
// worker threads), at most five redirects and only over http and https, a
// connect deadline and a stall deadline, and the callbacks. Null when libcurl
// cannot make one. The caller adds its own headers and options, and
// cleans the handle up.
CURL* NewEasyHandle(const std::string& url, const SCurlCallbacks& callbacks);

}  // namespace VokD3D
