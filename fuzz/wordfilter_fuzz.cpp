// The word list reader and the masker: the first half of the input is the
// list, the second a text. The indexed and the linear scan must agree and
// the text keep its length.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "shell/WordFilter.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto filter = std::make_unique<CStrFilter>();
    size_t half = size / 2;
    int taken = filter->LoadWords(data, half);
    vokfuzz::Check(taken >= 0 && taken <= CStrFilter::kSlots, "word count out of range");
    filter->Init();
    std::string text(reinterpret_cast<const char*>(data + half), size - half);
    text = text.c_str();  // up to the first NUL, as a C text
    std::string a = text, b = text;
    filter->Wash(a.data());
    filter->WashLinear(b.data());
    vokfuzz::Check(a == b, "index and linear scan disagree");
    vokfuzz::Check(strlen(a.c_str()) == text.size(), "masking changed the length");
    return 0;
}
