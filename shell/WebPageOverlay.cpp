/*
 * Decides which pages may load in the overlay by comparing origins. OriginOf reduces both the
 * settings' entries and a page's URL to one normal form, so Allows needs just an exact string
 * match. ReadOverlayPagePolicy passes the setting to FromList, which splits it, and the
 * constructor then checks the entries. A policy without origins allows no page.
 */
#include "shell/WebPageOverlay.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"

namespace vokshell {

using VokD3D::PLog;

namespace {
constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
}  // namespace

std::string COverlayPagePolicy::OriginOf(const std::string& url) {
    std::string scheme;
    size_t rest;
    if (strncasecmp(url.c_str(), "http://", 7) == 0) {
        scheme = "http";
        rest = 7;
    } else if (strncasecmp(url.c_str(), "https://", 8) == 0) {
        scheme = "https";
        rest = 8;
    } else {
        return "";
    }
    // The authority ends at the first slash, question mark or hash: after the scheme,
    // "Host:443/a?b" leaves "Host:443".
    const size_t end = url.find_first_of("/?#", rest);
    std::string authority = url.substr(rest, end == std::string::npos ? std::string::npos : end - rest);
    // A user part would let "http://named.host@elsewhere/" pass for the
    // named host.
    if (authority.empty() || authority.find('@') != std::string::npos) return "";
    for (char& c : authority) {
        // Browsers read a backslash in such a URL as a slash, so accepting one could give a
        // different host here than the one loaded.
        if (std::isspace(static_cast<unsigned char>(c)) || c == '\\') return "";
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    const size_t colon = authority.rfind(':');
    // A closing bracket after the last colon means the colon is part of an IPv6 literal such as
    // "[::1]"; in "[::1]:8080" the last colon starts a port.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return "";
        if (port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
            authority.erase(colon);
    }
    // With http, ":80" is empty once its port is dropped, and ":8080" keeps its leading colon;
    // neither names a host.
    if (authority.empty() || authority[0] == ':') return "";
    return scheme + "://" + authority;
}

COverlayPagePolicy::COverlayPagePolicy(const std::vector<std::string>& origins) {
    for (const std::string& o : origins) {
        std::string origin = OriginOf(o);
        // An entry is an origin, not a page: a path would suggest a limit
        // that origins do not keep.
        const size_t schemeEnd = o.find("://");
        // A lone closing slash passes, since its index plus one equals the size; with "/x" the sum
        // is smaller and the entry is dropped.
        const bool hasPath = schemeEnd != std::string::npos &&
                             o.find_first_of("/?#", schemeEnd + 3) != std::string::npos &&
                             o.find_first_of("/?#", schemeEnd + 3) + 1 < o.size();
        if (origin.empty() || hasPath) {
            PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "overlay: \"%s\" is not an http or https origin; ignored",
                            o.c_str());
            continue;
        }
        if (std::find(m_origins.begin(), m_origins.end(), origin) == m_origins.end()) m_origins.push_back(origin);
    }
}

COverlayPagePolicy COverlayPagePolicy::FromList(const std::string& list) {
    std::vector<std::string> entries;
    std::string cur;
    // The added comma closes the last entry, which would otherwise never be pushed.
    for (char c : list + ",") {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty()) entries.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return COverlayPagePolicy(entries);
}

bool COverlayPagePolicy::Allows(const std::string& url) const {
    const std::string origin = OriginOf(url);
    return !origin.empty() && std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end();
}

COverlayPagePolicy ReadOverlayPagePolicy(const std::string& iniPath) {
    VokD3D::ConfigFile ini;
    if (ini.ReadFile(iniPath.c_str()) != 0) return {};
    // The store hands at most 256 bytes of a value.
    char pages[256] = {};
    ini.GetString("Overlay", "Pages", pages, "");
    return COverlayPagePolicy::FromList(pages);
}

#ifndef VOK_HAVE_WEB_PAGE_OVERLAY
bool WebPageOverlayBuilt() { return false; }

std::unique_ptr<IGameOverlay> MakeWebPageOverlay(SWebOverlaySetup) { return nullptr; }
#endif

// IWebPageProbe does not derive from IGameOverlay, so this cross-cast needs an object whose class
// implements both; a null overlay gives null.
IWebPageProbe* WebPageProbe(IGameOverlay* overlay) { return dynamic_cast<IWebPageProbe*>(overlay); }

}  // namespace vokshell
