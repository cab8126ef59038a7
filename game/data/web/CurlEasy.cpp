#include "game/data/web/CurlEasy.h"

#include <mutex>

namespace VokD3D {

void EnsureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* NewEasyHandle(const std::string& url, const SCurlCallbacks& callbacks) {
    EnsureCurlGlobal();
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "VokGame");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // A redirect must not reach file:// or any other scheme on the user's side.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending ends the transfer instead of holding the
    // worker forever.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, callbacks.header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, callbacks.headerUser);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, callbacks.body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, callbacks.bodyUser);
    if (callbacks.progress) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, callbacks.progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, callbacks.progressUser);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    return easy;
}

}  // namespace VokD3D
