// What a launcher hands the game before it starts: the gate address from the
// command line (or a vokgame:// link), and the login id and one-time ticket
// from the launcher's shared blocks or the settings file. Every reader here
// is bounded by its field; a value that does not fit is refused, never cut
// (a cut ticket or address would name another one).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vokshell {

// The login id and the ticket are 64-byte fields with their NUL.
constexpr size_t kLoginFieldBytes = 64;
// The launcher's text block is read up to this many bytes.
constexpr size_t kHandOverTextBytes = 256;
// The launcher's other block: open count, gate IP text, port text, login
// id, and the ticket to the block's end.
constexpr size_t kPlinthorIpAt = 2, kPlinthorIpBytes = 16;
constexpr size_t kPlinthorPortAt = 18, kPlinthorPortBytes = 6;
constexpr size_t kPlinthorIdAt = 24, kPlinthorIdBytes = 16;
constexpr size_t kPlinthorTicketAt = 40;

struct SGateAddress {
    uint32_t ip = 0;  // as the network layer keeps it (first part highest)
    uint32_t port = 0;
    bool Set() const { return ip != 0 && port != 0; }
};

// "a.b.c.d:port" exactly: four decimal parts 0-255 of one to three digits,
// a port of 1-65535 without sign or leading zero. False for anything else.
bool ParseGateAddress(std::string_view text, SGateAddress& out);

// The program's arguments as the shell reads them. An option is an argument
// that starts with "d-" (the ini path) or "m-" (the gate address); every
// other argument is not an option. A command line that came through a
// vokgame:// link gives the gate address only: its "d-" and "m-" arguments
// are ignored (a web page could have chosen them).
struct SCommandLine {
    std::string iniPath;               // empty: the program folder's VokGame.ini
    std::string gateText;              // the "m-" or link text as given
    SGateAddress gate;                 // set when gateText is a valid address
    bool fromLink = false;             // a vokgame:// argument was present
    std::vector<std::string> refused;  // what was ignored, for the log
};
SCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The address of a "vokgame://a.b.c.d:port" link (an ending "/" allowed);
// false for anything else.
bool ParseGameLink(std::string_view link, SGateAddress& out);

struct SLoginHandOver {
    std::string loginId;
    std::string ticket;
    // Why a value was refused (for the log; never holds the ticket).
    std::vector<std::string> refused;
};

// The text block's "gid:" and "glt:" words (each up to white space) from at
// most kHandOverTextBytes bytes, ended by a NUL or the block.
SLoginHandOver ParseHandOverText(const uint8_t* block, size_t size);
// The text block as it may be logged: the ticket's word replaced.
std::string HandOverTextForLog(const uint8_t* block, size_t size);

// Reads the other block (size bytes at block): each text field must end
// inside its field (the ticket inside the block) and the address be valid.
// Nothing is taken from a block too short for its fields.
struct SPlinthor {
    SGateAddress gate;
    SLoginHandOver login;
    bool readable = false;  // the block holds the fields at all
};
SPlinthor ReadPlinthor(const uint8_t* block, size_t size);
// The hand-over is used once: the IP text's first byte and the whole ticket
// are cleared.
void ConsumePlinthor(uint8_t* block, size_t size);

// A login value fits its 64-byte field with the NUL and holds no control
// character.
bool FitsLoginField(std::string_view value);

}  // namespace vokshell
