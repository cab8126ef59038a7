// How a game declares the built-in functions 0-73 and the library's
// functions, as the JSON of tools/make_gamedata.py: the tests and the fuzz
// target load games with this table.
#pragma once
#include <string>

namespace voktest {

// Return type, then "|" and the value parameters, per built-in.
// clang-format off
inline const char* const kBuiltinDeclared[74] = {
    "29|36", "29|36,32", "29|36", "29|36,32", "29|36,32", "32|36", "32|36,29,29", "29|36,32",     // 0-7
    "32|36", "32|36,29,29", "32|36,29,29", "28|32,32", "29|29",                                 // 8-12
    "28|29", "32", "32|33", "29|29", "29|32", "28|32,33,59,29", "29|29",                      // 13-19
    "29|29,29", "29", "29", "29", "29", "29|29,29", "29|29,29", "31|31,31", "29|23", "31|29",    // 20-29
    "29", "29", "29", "28", "29|30", "32", "29", "30", "30", "30",                                // 30-39
    "30|29,29", "30|29,29", "30|29,29", "30", "30", "30", "28|29,29,29,29,29", "29", "29", "29",  // 40-49
    "29", "30", "30", "30", "30", "30", "30", "30", "30", "30",                                   // 50-59
    "30", "29", "29", "29", "31|29", "31|31,29", "31|29", "29", "29|29", "31",                    // 60-69
    "29", "31|29,29", "31|31,29,29", "29|31,29"};                                                 // 70-73
// clang-format on

// The built-ins' table as JSON records (one changed when `changed` is set),
// without the enclosing brackets.
inline std::string BuiltinRecords(int changed = -1, const char* changedTo = nullptr) {
    std::string out;
    for (int i = 0; i < 74; ++i) {
        std::string d = i == changed ? changedTo : kBuiltinDeclared[i];
        size_t bar = d.find('|');
        std::string ret = d.substr(0, bar), params = bar == std::string::npos ? "" : d.substr(bar + 1);
        out += std::string(i ? "," : "") + "{\"id\": " + std::to_string(i) + ", \"return\": " + ret +
               ", \"params\": [" + params + "]}";
    }
    return out;
}

}  // namespace voktest
