// Readers of the header values a server sends, which are outside input:
// numbers are bounded, and anything malformed is refused.
#pragma once
#include <cstdint>
#include <string>

namespace VokD3D {

struct SContentRange {
    bool present = false;      // a well-formed value
    bool unsatisfied = false;  // "bytes */TOTAL" (the answer to a range past the end)
    bool totalKnown = false;
    uint64_t first = 0, last = 0, total = 0;
};

// "bytes FIRST-LAST/TOTAL", "bytes FIRST-LAST/*" or "bytes */TOTAL".
SContentRange ParseContentRange(const std::string& value);

// A decimal Content-Length with nothing behind it but blanks.
bool ParseContentLength(const std::string& value, uint64_t& length);

// Splits one header line into its status ("HTTP/x.y CODE ..."; 0 when the
// line is no status line) or its name and value.
bool ParseStatusLine(const std::string& line, long& status);
bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value);

// What a response's headers said so far, line by line as libcurl hands
// them over; a status line (after a redirect or an interim answer) starts a
// new response.
struct SResponseHeaders {
    long status = 0;
    bool haveLength = false;
    uint64_t contentLength = 0;
    SContentRange range;
};
void TakeHeaderLine(const char* data, size_t size, SResponseHeaders& headers);

}  // namespace VokD3D
