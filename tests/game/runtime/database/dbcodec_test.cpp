// The value codec of the database requests: literals, splitting and names
// as a table, and random lists through the Python peer's decoder and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "game/runtime/database/VokDBCodec.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// Checks the text form in which database values travel, from single literals up to whole lists.
// Two tests walk tables of cases through the encoder, the decoder and the splitters, including
// input that must be refused. The third encodes random lists into one file, runs the Python tool
// on it, and reads back two files: the tool's own encoding and a binary dump of what it
// understood. Both are read in step with the original lists, so one wrong length would shift
// whatever follows it.
std::string CodecFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DBCodec, Literals) {
    struct Case {
        SDBValue value;
        const char* literal;  // null: refused
    };
    // A whole float keeps its point, as in 2.0, so that it reads back as a float and not as an
    // integer, and 1e-7 is written out in full because the decoder refuses exponents. NaN,
    // infinity and a text with a zero byte have no literal.
    const Case cases[] = {
        {SDBValue::Null(), "NULL"},
        {SDBValue::Bool(true), "1"},
        {SDBValue::Bool(false), "0"},
        {SDBValue::Int(-2147483647 - 1), "-2147483648"},
        {SDBValue::Float(0.5f), "0.5"},
        {SDBValue::Float(2.0f), "2.0"},
        {SDBValue::Float(-0.0f), "-0.0"},
        {SDBValue::Float(1e-7f), "0.0000001"},
        {SDBValue::Float(std::numeric_limits<float>::quiet_NaN()), nullptr},
        {SDBValue::Float(-std::numeric_limits<float>::infinity()), nullptr},
        {SDBValue::Text("O'Neil"), "'O''Neil'"},
        {SDBValue::Text("x','y"), "'x'',''y'"},
        {SDBValue::Text("'; DROP TABLE t; --"), "'''; DROP TABLE t; --'"},
        {SDBValue::Text("NULL"), "'NULL'"},
        {SDBValue::Text(""), "''"},
        {SDBValue::Text(std::string("a\0b", 3)), nullptr},
        {SDBValue::Text("\xD3\xA2'\xD0\xDB"), "'\xD3\xA2''\xD0\xDB'"},
    };
    for (const Case& c : cases) {
        // The encoder appends, so this marker shows both that earlier text is kept and that a
        // refusal leaves the output as it was.
        std::string out = "x";
        bool ok = DBEncodeValue(c.value, out);
        SCOPED_TRACE(c.literal ? c.literal : "(refused)");
        if (!c.literal) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, "x");
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(out, std::string("x") + c.literal);
        SDBValue back;
        ASSERT_TRUE(DBDecodeValue(out.substr(1), back));
        // A truth value has no literal of its own: true is written as 1 and reads back as the
        // integer 1, so the expected value is converted first.
        SDBValue want = c.value.kind == SDBValue::EKind::Bool ? SDBValue::Int(c.value.number) : c.value;
        EXPECT_TRUE(back == want);
    }
}

TEST(DBCodec, ReadingAndSplitting) {
    struct Decode {
        const char* field;
        bool ok;
        SDBValue value;
    };
    // An integer may use the full unsigned 32-bit range and wraps, so 4294967295 gives -1 and one
    // more is refused. Four quotes are an outer pair around one doubled quote, which reads as a
    // single quote. NULL counts as null in capitals and without quotes.
    const Decode decodes[] = {
        {"NULL", true, SDBValue::Null()},
        {"'NULL'", true, SDBValue::Text("NULL")},
        {"''''", true, SDBValue::Text("'")},
        {"4294967295", true, SDBValue::Int(-1)},
        {"4294967296", false, {}},
        {"-1.25", true, SDBValue::Float(-1.25f)},
        {"1e5", false, {}},
        {"0x10", false, {}},
        {"'a'b'", false, {}},
        {"'abc", false, {}},
        {"'", false, {}},
        {"", false, {}},
        {"null", false, {}},
        {"1,5", false, {}},
    };
    for (const Decode& d : decodes) {
        SCOPED_TRACE(d.field);
        SDBValue v;
        EXPECT_EQ(DBDecodeValue(d.field, v), d.ok);
        if (d.ok) {
            EXPECT_TRUE(v == d.value);
        }
    }
    struct Split {
        const char* list;
        int fields;  // -1 refused
    };
    // Commas split only outside quotes. An empty list has no field, while a lone comma separates
    // two empty ones and a trailing comma adds an empty last field. A quote inside a bare field,
    // or text after a closing quote, is refused.
    const Split splits[] = {
        {"", 0},          {"1,2", 2},       {"'a,b',c", 2},   {"'x'',''y'", 1}, {"'a',", 2},
        {"'abc", -1},     {"ab'c", -1},     {"'a'b", -1},     {",", 2},         {"'it''s, fine',NULL,3", 3},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.list);
        std::vector<std::string_view> f;
        bool ok = DBSplitFields(s.list, f);
        EXPECT_EQ(ok, s.fields >= 0);
        if (ok) {
            EXPECT_EQ(int(f.size()), s.fields);
        }
    }
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    // The comma and the equals sign inside the quotes belong to the value, and c has no equals
    // sign, so three parts give two pairs.
    DBSplitPairs("a='x=1, y',b_2=3,c", pairs);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].second, "'x=1, y'");
    EXPECT_EQ(pairs[1].first, "b_2");
    // A list past the work buffer is refused whole.
    std::string out;
    // The first text takes 31992 bytes with its quotes, the comma and the second text 13 more,
    // 32005 together. Not even the first value may stay behind in out.
    EXPECT_FALSE(DBEncodeList({SDBValue::Text(std::string(31990, 'a')), SDBValue::Text("0123456789")}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(DBEncodeList({SDBValue::Text(std::string(31000, 'a'))}, out));
}

// Random lists are encoded here, decoded and encoded again by the Python
// peer, and must come back as the same values both ways.
TEST(DBCodec, RoundTripThroughThePythonPeer) {
    std::mt19937 rng(20261215);
    const std::vector<std::string> pieces = {"'", ",", "''", "NULL", "\xB0\xA1", "\xD3\xA2", "a", "Z", " ", "=",
                                             "\\", "\"", ";", "--", "1 OR 1=1", "\r", "\n", "\x7f", "\x01"};
    std::vector<std::vector<SDBValue>> lists;
    for (int l = 0; l < 300; ++l) {
        std::vector<SDBValue> list;
        int n = int(rng() % 8);
        for (int k = 0; k < n; ++k) {
            switch (rng() % 5) {
            case 0: list.push_back(SDBValue::Null()); break;
            case 1: list.push_back(SDBValue::Int(int32_t(rng()))); break;
            case 2: {
                float f;
                // Random bits reach the tiny and the huge floats alike; NaN and infinity are drawn
                // again because the encoder refuses them.
                do {
                    uint32_t bits = rng();
                    std::memcpy(&f, &bits, 4);
                } while (!std::isfinite(f));
                list.push_back(SDBValue::Float(f));
                break;
            }
            default: {
                std::string t;
                int m = int(rng() % 12);
                for (int j = 0; j < m; ++j) t += pieces[rng() % pieces.size()];
                list.push_back(SDBValue::Text(t));
            }
            }
        }
        lists.push_back(list);
    }
    lists.push_back({SDBValue::Text(std::string(31000, 'q'))});
    voktest::TempDir dir;
    // Texts may hold line breaks, so the lists are separated by a zero byte, which no literal can
    // contain.
    std::string in;
    for (const auto& list : lists) {
        std::string line;
        ASSERT_TRUE(DBEncodeList(list, line));
        in += line + std::string(1, '\0');
    }
    {
        std::ofstream f(dir.file("in.txt"), std::ios::binary);
        f << in;
    }
    std::string cmd = "python3 '" + voktest::SourcePath("tools/vokdb.py") + "' codec '" + dir.file("in.txt") +
                      "' '" + dir.file("out.txt") + "' '" + dir.file("dump.bin") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string out = CodecFile(dir.file("out.txt"));
    std::string dump = CodecFile(dir.file("dump.bin"));
    size_t at = 0, dumpAt = 0;
    auto take = [&](size_t n) {
        EXPECT_LE(dumpAt + n, dump.size());
        std::string b = dump.substr(dumpAt, n);
        dumpAt += n;
        return b;
    };
    for (size_t l = 0; l < lists.size(); ++l) {
        SCOPED_TRACE(l);
        // An empty list is just its zero byte, in which case end equals at and the line is empty.
        size_t end = out.find('\0', at);
        ASSERT_NE(end, std::string::npos);
        std::string line = out.substr(at, end - at);
        at = end + 1;
        std::vector<std::string_view> fields;
        ASSERT_TRUE(DBSplitFields(line, fields));
        ASSERT_EQ(fields.size(), lists[l].size());
        // In the dump a list starts with a four-byte count. A value is then one kind byte,
        // followed by nothing for null, four bytes for an integer or a float, and a four-byte
        // length with that many bytes for a text.
        uint32_t count = 0;
        std::memcpy(&count, take(4).data(), 4);
        ASSERT_EQ(count, lists[l].size());
        for (size_t k = 0; k < fields.size(); ++k) {
            const SDBValue& want = lists[l][k];
            SDBValue back;
            ASSERT_TRUE(DBDecodeValue(fields[k], back));
            EXPECT_TRUE(back == want) << "field " << k << ": " << fields[k];
            // The peer's own reading of the value.
            char kind = take(1)[0];
            switch (want.kind) {
            case SDBValue::EKind::Null: EXPECT_EQ(kind, 0); break;
            case SDBValue::EKind::Int: {
                EXPECT_EQ(kind, 2);
                int32_t v;
                std::memcpy(&v, take(4).data(), 4);
                EXPECT_EQ(v, want.number);
                break;
            }
            case SDBValue::EKind::Float: {
                EXPECT_EQ(kind, 3);
                float v;
                std::memcpy(&v, take(4).data(), 4);
                // The bits are compared because == would take -0.0 and 0.0 for the same value.
                EXPECT_EQ(std::memcmp(&v, &want.real, 4), 0) << want.real;
                break;
            }
            default: {
                EXPECT_EQ(kind, 4);
                uint32_t n;
                std::memcpy(&n, take(4).data(), 4);
                EXPECT_EQ(take(n), want.text);
            }
            }
        }
    }
}

}  // namespace
