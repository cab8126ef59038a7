/*
 * Typed database values become SQL literal text here, and such text becomes values again. Encoding
 * appends to the caller's string, one value at a time or as a comma-separated list. Reading back
 * goes in two steps: a splitter cuts the text into fields, then each field is decoded by its form.
 * Texts stand in single quotes with inner quotes doubled, and the splitters follow the same rule,
 * so a comma inside a text does not cut it. The split fields are views into the caller's text,
 * which must outlive them.
 */
#include "game/runtime/database/VokDBCodec.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace VokD3D {

bool SDBValue::operator==(const SDBValue& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case EKind::Null: return true;
    case EKind::Bool:
    case EKind::Int: return number == o.number;
    // Bits are compared, not numbers: a NaN equals the same NaN, while 0.0 and -0.0 differ.
    case EKind::Float: return std::memcmp(&real, &o.real, sizeof real) == 0;
    case EKind::Text: return text == o.text;
    }
    return false;
}

bool DBEncodeValue(const SDBValue& value, std::string& out) {
    char buffer[128];
    switch (value.kind) {
    case SDBValue::EKind::Null: out += "NULL"; return true;
    case SDBValue::EKind::Bool: out += value.number ? "1" : "0"; return true;
    case SDBValue::EKind::Int: {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, value.number);
        out.append(buffer, r.ptr);
        return true;
    }
    case SDBValue::EKind::Float: {
        // Infinity and NaN have no plain decimal form, and DBDecodeValue would refuse their
        // spelling.
        if (!std::isfinite(value.real)) return false;
        // Six decimals would turn every value below 5e-7 into 0.
        auto r = std::to_chars(buffer, buffer + sizeof buffer, value.real, std::chars_format::fixed);
        if (r.ec != std::errc()) return false;
        out.append(buffer, r.ptr);
        // A float stays a float when read back.
        if (std::memchr(buffer, '.', size_t(r.ptr - buffer)) == nullptr) out += ".0";
        return true;
    }
    case SDBValue::EKind::Text: {
        if (value.text.find('\0') != std::string::npos) return false;
        out += '\'';
        for (char c : value.text) {
            // An inner quote is doubled so that it does not end the literal: it's becomes 'it''s'.
            if (c == '\'') out += '\'';
            out += c;
        }
        out += '\'';
        return true;
    }
    }
    return false;
}

// The list is built aside and appended only when complete, so a failure leaves out untouched. One
// byte under the limit stays free: with limit 10 and 4 bytes in out, a 5-byte list fits and a
// 6-byte one is refused.
bool DBEncodeList(const std::vector<SDBValue>& values, std::string& out, size_t limit) {
    std::string list;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) list += ',';
        if (!DBEncodeValue(values[i], list)) return false;
        if (out.size() + list.size() + 1 > limit) return false;
    }
    if (out.size() + list.size() + 1 > limit) return false;
    out += list;
    return true;
}

// Empty input gives no fields, while "1,,2" gives three with an empty one in the middle. Quotes
// stay on the fields, since DBDecodeValue tells a text by them. After false, fields still holds
// what was cut before the error.
bool DBSplitFields(std::string_view list, std::vector<std::string_view>& fields) {
    fields.clear();
    if (list.empty()) return true;
    size_t at = 0;
    while (true) {
        size_t start = at;
        if (at < list.size() && list[at] == '\'') {
            ++at;
            while (true) {
                if (at >= list.size()) return false;
                if (list[at] == '\'') {
                    if (at + 1 < list.size() && list[at + 1] == '\'') {
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                ++at;
            }
            if (at < list.size() && list[at] != ',') return false;
        } else {
            while (at < list.size() && list[at] != ',') {
                if (list[at] == '\'') return false;
                ++at;
            }
        }
        fields.push_back(list.substr(start, at - start));
        if (at >= list.size()) return true;
        ++at;  // the comma; a trailing one leaves an empty last field
        if (at == list.size()) {
            fields.push_back(list.substr(at));
            return true;
        }
    }
}

// Reads name=value pairs and stops silently at the first malformed one, keeping those before it.
// Repeated names are all kept, in order.
void DBSplitPairs(std::string_view text, std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    pairs.clear();
    size_t at = 0;
    while (at < text.size()) {
        size_t eq = text.find('=', at);
        size_t comma = text.find(',', at);
        // A comma before the next "=" means a piece without a value: "a=1,b,c=2" yields only a=1.
        if (eq == std::string_view::npos || (comma != std::string_view::npos && comma < eq)) return;
        std::string_view name = text.substr(at, eq - at);
        size_t v = eq + 1;
        size_t end = v;
        if (end < text.size() && text[end] == '\'') {
            ++end;
            while (true) {
                if (end >= text.size()) return;
                if (text[end] == '\'') {
                    if (end + 1 < text.size() && text[end + 1] == '\'') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            if (end < text.size() && text[end] != ',') return;
        } else {
            while (end < text.size() && text[end] != ',') {
                if (text[end] == '\'') return;
                ++end;
            }
        }
        pairs.emplace_back(name, text.substr(v, end - v));
        at = end + 1;
    }
}

namespace {

bool DecodeText(std::string_view field, std::string& text) {
    if (field.size() < 2 || field.front() != '\'' || field.back() != '\'') return false;
    text.clear();
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        char c = field[i];
        if (c == '\0') return false;
        if (c == '\'') {
            // The second quote of a pair must lie before the closing one, so 'a'' is refused: its
            // last quote cannot serve as both.
            if (i + 2 >= field.size() || field[i + 1] != '\'') return false;
            ++i;
        }
        text += c;
    }
    return true;
}

// Exponents, plus signs and spaces are refused. "5." and ".5" pass as non-integral.
bool PlainDecimal(std::string_view field, bool& integral) {
    size_t i = field.size() && field[0] == '-' ? 1 : 0;
    size_t digits = 0, dots = 0;
    for (; i < field.size(); ++i) {
        if (field[i] >= '0' && field[i] <= '9')
            ++digits;
        else if (field[i] == '.')
            ++dots;
        else
            return false;
    }
    integral = dots == 0;
    return digits > 0 && dots <= 1;
}

}  // namespace

// Unquoted NULL is the null value, 'NULL' a text. An encoded Bool comes back as an Int, which
// operator== holds unequal to it.
bool DBDecodeValue(std::string_view field, SDBValue& value) {
    if (field == "NULL") {
        value = SDBValue::Null();
        return true;
    }
    if (!field.empty() && field.front() == '\'') {
        std::string text;
        if (!DecodeText(field, text)) return false;
        value = SDBValue::Text(text);
        return true;
    }
    bool integral = false;
    if (!PlainDecimal(field, integral)) return false;
    const char* first = field.data();
    const char* last = first + field.size();
    if (integral) {
        int64_t n = 0;
        auto r = std::from_chars(first, last, n);
        // The range spans signed and unsigned 32-bit numbers. Those above INT32_MAX keep their
        // bits: 4294967295 becomes -1.
        if (r.ec != std::errc() || r.ptr != last || n < INT32_MIN || n > int64_t(UINT32_MAX)) return false;
        value = SDBValue::Int(int32_t(uint32_t(n)));
        return true;
    }
    float f = 0;
    auto r = std::from_chars(first, last, f, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(f)) return false;
    value = SDBValue::Float(f);
    return true;
}

bool DBCheckedName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // Unsigned, so that bytes from 0x80 up do not count as control characters where char is
        // signed.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ']' || c == '\'' || c == '"' || c == '`') return false;
    }
    return true;
}

}  // namespace VokD3D
