// Values on their way to and from the database server. Requests carry value
// lists as texts; the builders never write those texts themselves: they
// collect typed values, and this codec alone turns them into literals and
// reads literals back. A text becomes one quoted literal whatever it holds,
// so no value can change the statement the server runs with it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VokD3D {

// Work buffers of the requests: a value list or condition text that does
// not fit (with its NUL) is not sent.
constexpr size_t kDBTextLimit = 32000;

struct SDBValue {
    enum class EKind : uint8_t { Null, Bool, Int, Float, Text };
    EKind kind = EKind::Null;
    int32_t number = 0;  // bool (0 or 1) and int
    float real = 0.0f;
    std::string text;

    static SDBValue Null() { return {}; }
    static SDBValue Bool(bool b) { return {EKind::Bool, b ? 1 : 0, 0.0f, {}}; }
    static SDBValue Int(int32_t n) { return {EKind::Int, n, 0.0f, {}}; }
    static SDBValue Float(float f) { return {EKind::Float, 0, f, {}}; }
    static SDBValue Text(std::string_view t) { return {EKind::Text, 0, 0.0f, std::string(t)}; }
    bool operator==(const SDBValue& o) const;
};

// Appends the literal of one value: NULL; 1 or 0; a decimal integer; a
// float as the shortest plain decimal with a point that reads back to the
// same float (never an exponent, never the process locale); a text between
// single quotes with each quote doubled. False, and nothing appended, for a
// text holding NUL or a float that is not finite.
bool DBEncodeValue(const SDBValue& value, std::string& out);
// Appends the literals separated by ","; false and nothing appended when a
// value is refused or the result would not fit `limit` bytes with its NUL.
bool DBEncodeList(const std::vector<SDBValue>& values, std::string& out, size_t limit = kDBTextLimit);
// Splits a list at the commas outside quotes; each field keeps its quotes.
// False for an unterminated quote, a quote inside an unquoted field or
// anything but a comma after a closing quote. An empty text is no field.
bool DBSplitFields(std::string_view list, std::vector<std::string_view>& fields);
// Splits a change text of name=literal pairs at the commas outside
// quotes. Stops at the first pair without "=" or with a malformed literal;
// the pairs before it stand.
void DBSplitPairs(std::string_view text, std::vector<std::pair<std::string_view, std::string_view>>& pairs);
// Reads one literal: NULL, a quoted text, a decimal integer (-2^31 .. 2^32-1,
// kept as its 32 bits) or a plain decimal float. False for anything else.
bool DBDecodeValue(std::string_view field, SDBValue& value);
// Whether a name from the game data may stand in a statement: not empty and
// free of "]", quotes, control bytes and NUL.
bool DBCheckedName(std::string_view name);

}  // namespace VokD3D
