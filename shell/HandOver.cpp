/*
 * Turns the launcher's raw input into a gate address, a login id and a ticket. Arguments go
 * through ParseCommandLine, and the two memory blocks through ParseHandOverText and ReadPlinthor.
 * Both address routes end in ParseGateAddress, and both login routes end in TakeLogin, so a value
 * meets the same rules whatever its source. Bad values are left out and noted in a refused list
 * while the rest is still read. ConsumePlinthor must come after ReadPlinthor, since it clears what
 * the other reads.
 */
#include "shell/HandOver.h"

#include <cstring>

namespace vokshell {

namespace {

bool Digits(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal of at most `width` digits, no leading zero unless it is "0".
bool SmallNumber(std::string_view t, size_t width, uint32_t& out) {
    // The width check also prevents overflow: the callers pass 3 or 5, so the value is at most
    // 99999. "0" passes, while "00" and "07" do not.
    if (!Digits(t) || t.size() > width || (t.size() > 1 && t[0] == '0')) return false;
    uint32_t v = 0;
    for (char c : t) v = v * 10 + uint32_t(c - '0');
    out = v;
    return true;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The text of a field: its bytes up to the first NUL, which must lie inside
// the field.
bool FieldText(const uint8_t* at, size_t width, std::string& out) {
    const void* end = std::memchr(at, 0, width);
    if (!end) return false;
    out.assign(reinterpret_cast<const char*>(at), size_t(static_cast<const uint8_t*>(end) - at));
    return true;
}

// Schemes are case-insensitive.
bool IsLinkArgument(std::string_view a) {
    constexpr std::string_view kScheme = "vokgame:";
    if (a.size() < kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The word after `tag` in text, up to white space; empty when absent.
std::string_view WordAfter(std::string_view text, std::string_view tag, size_t* at = nullptr) {
    // The result points into text, so it is valid only while text is. The offset in at is set only
    // when the tag is found.
    const size_t p = text.find(tag);
    if (p == std::string_view::npos) return {};
    size_t e = p + tag.size();
    while (e < text.size() && !Space(text[e])) ++e;
    if (at) *at = p + tag.size();
    return text.substr(p + tag.size(), e - p - tag.size());
}

std::string_view BoundedText(const uint8_t* block, size_t size) {
    if (!block) return {};
    const size_t room = size < kHandOverTextBytes ? size : kHandOverTextBytes;
    const void* nul = std::memchr(block, 0, room);
    const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - block) : room;
    return {reinterpret_cast<const char*>(block), n};
}

// An empty value counts as absent and gives no refusal. The reason names the field but not the
// value, which keeps the ticket out of the log.
void TakeLogin(std::string_view id, std::string_view ticket, const char* from, SLoginHandOver& out) {
    if (!id.empty()) {
        if (FitsLoginField(id)) out.loginId = std::string(id);
        else out.refused.push_back(std::string(from) + ": the login id does not fit its field");
    }
    if (!ticket.empty()) {
        if (FitsLoginField(ticket)) out.ticket = std::string(ticket);
        else out.refused.push_back(std::string(from) + ": the ticket does not fit its field");
    }
}

}  // namespace

bool FitsLoginField(std::string_view value) {
    // A value of 63 bytes is the longest that fits, as the 64th is for the NUL.
    if (value.size() >= kLoginFieldBytes) return false;
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

bool ParseGateAddress(std::string_view text, SGateAddress& out) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view ip = text.substr(0, colon);
    uint32_t port = 0;
    if (!SmallNumber(text.substr(colon + 1), 5, port) || port < 1 || port > 65535) return false;
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part takes everything that is left, so in "1.2.3.4.5" it is "4.5", which fails
        // the digit check.
        const size_t dot = part < 3 ? ip.find('.') : ip.size();
        if (dot == std::string_view::npos) return false;
        uint32_t n = 0;
        if (!SmallNumber(ip.substr(0, dot), 3, n) || n > 255) return false;
        value = value << 8 | n;
        ip = part < 3 ? ip.substr(dot + 1) : std::string_view{};
    }
    out.ip = value;
    out.port = port;
    return true;
}

bool ParseGameLink(std::string_view link, SGateAddress& out) {
    // The scheme is 8 characters long, and IsLinkArgument has checked that they are there, so this
    // substr cannot throw. The "//" after it does the same for substr(10).
    if (!IsLinkArgument(link) || link.substr(8, 2) != "//") return false;
    std::string_view rest = link.substr(10);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    return ParseGateAddress(rest, out);
}

SCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    SCommandLine cl;
    // Looks for a link before reading any option, so that a "d-" standing ahead of the link is
    // ignored too.
    for (const std::string& a : args)
        if (IsLinkArgument(a)) cl.fromLink = true;
    bool linkSeen = false;
    for (const std::string& a : args) {
        if (cl.fromLink) {
            SGateAddress gate;
            // The first link with a valid address wins. Later links, like other arguments beside
            // it, go to the refused list.
            if (!linkSeen && ParseGameLink(a, gate)) {
                linkSeen = true;
                cl.gateText = a.substr(10);
                if (!cl.gateText.empty() && cl.gateText.back() == '/') cl.gateText.pop_back();
                cl.gate = gate;
            } else {
                cl.refused.push_back("ignored beside a game link: " + a);
            }
            continue;
        }
        if (StartsWith(a, "d-")) {
            cl.iniPath = a.substr(2);
        } else if (StartsWith(a, "m-")) {
            cl.gateText = a.substr(2);
            SGateAddress gate;
            if (ParseGateAddress(cl.gateText, gate)) {
                cl.gate = gate;
            } else {
                // The last "m-" decides: after a good address, a bad one leaves the gate unset and
                // does not fall back to the earlier one.
                cl.gate = SGateAddress{};
                cl.refused.push_back("not a gate address (a.b.c.d:port): " + cl.gateText);
            }
        } else {
            cl.refused.push_back("not an option: " + a);
        }
    }
    if (cl.fromLink && !linkSeen) cl.refused.push_back("the game link names no gate address (vokgame://a.b.c.d:port)");
    return cl;
}

SLoginHandOver ParseHandOverText(const uint8_t* block, size_t size) {
    SLoginHandOver out;
    const std::string_view text = BoundedText(block, size);
    TakeLogin(WordAfter(text, "gid:"), WordAfter(text, "glt:"), "the launcher's text", out);
    return out;
}

std::string HandOverTextForLog(const uint8_t* block, size_t size) {
    std::string text(BoundedText(block, size));
    size_t at = 0;
    const std::string_view ticket = WordAfter(text, "glt:", &at);
    // Uses the same word search as ParseHandOverText, so the word hidden here is the one taken
    // there as the ticket.
    if (!ticket.empty()) text.replace(at, ticket.size(), "<ticket>");
    return text;
}

SPlinthor ReadPlinthor(const uint8_t* block, size_t size) {
    SPlinthor out;
    // The ticket's field needs at least its NUL.
    if (!block || size <= kPlinthorTicketAt) return out;
    out.readable = true;
    std::string ip, port, id, ticket;
    const bool ipOk = FieldText(block + kPlinthorIpAt, kPlinthorIpBytes, ip);
    const bool portOk = FieldText(block + kPlinthorPortAt, kPlinthorPortBytes, port);
    // An empty IP text whose fields are properly ended means no address was handed over, which is
    // not a refusal.
    if (ipOk && portOk && !ip.empty()) {
        SGateAddress gate;
        if (ParseGateAddress(ip + ":" + port, gate)) out.gate = gate;
        else out.login.refused.push_back("the launcher's block: not a gate address: " + ip + ":" + port);
    } else if (!ipOk || !portOk) {
        out.login.refused.push_back("the launcher's block: the address fields are not ended");
    }
    if (!FieldText(block + kPlinthorIdAt, kPlinthorIdBytes, id)) {
        out.login.refused.push_back("the launcher's block: the login id is not ended in its field");
        // An empty value makes TakeLogin pass over it, so the refusal is noted once.
        id.clear();
    }
    if (!FieldText(block + kPlinthorTicketAt, size - kPlinthorTicketAt, ticket)) {
        out.login.refused.push_back("the launcher's block: the ticket is not ended in the block");
        ticket.clear();
    }
    TakeLogin(id, ticket, "the launcher's block", out.login);
    return out;
}

void ConsumePlinthor(uint8_t* block, size_t size) {
    // The same size check as in ReadPlinthor keeps both writes inside the block and the
    // subtraction from wrapping.
    if (!block || size <= kPlinthorTicketAt) return;
    // One zero byte is enough for the address, because FieldText then reads an empty IP text. The
    // ticket is wiped to the block's end.
    block[kPlinthorIpAt] = 0;
    std::memset(block + kPlinthorTicketAt, 0, size - kPlinthorTicketAt);
}

}  // namespace vokshell
