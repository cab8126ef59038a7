// The engine's string and the byte-string helpers that game data, scripts
// and the engine share. Text is code page 936: a byte of 0x80 or above opens
// a two-byte character.
#pragma once
#include <string>
#include <vector>

namespace VokD3D {

class String : public std::string {
public:
    String() = default;
    String(const String&) = default;
    String(const std::string& s) : std::string(s) {}
    String(const char* s) : std::string(s ? s : "") {}
    String& operator=(const String&) = default;

    operator const char*() const { return c_str(); }

    float toFloat() const;
    String toLowerCase();
    String toUpperCase();
    void trim(bool left = true, bool right = true);
    std::vector<String> split(const String& delimiters = "\t\n ", unsigned maxSplits = 0) const;
};

char* StrFindNth(const char* text, const char* sub, int n);
void StrCopyN(char* dst, const char* src, int n);
int StrCmpSafe(const char* a, const char* b);
int MbsCharCount(const char* text);
char* MbsCharAt(const char* text, int n);
char* StrStrSafe(const char* text, const char* sub);
char* StrTrim(char* dst, const char* src);
// Result lives in one shared buffer until the next call: copy it at once.
char* StrReplaceAll(const char* text, const char* from, const char* to);
int MemCopyRet(void* dst, const void* src, int n);

}  // namespace VokD3D
