// Go record files and problem collections as the record reads them: byte 0
// picks the form (even: a ".go" record image; odd: a ".sh" collection file
// opened record by record), the rest is the file. Refused input leaves the
// record as it was; accepted input must stay navigable: every cursor
// position replays, steps and edits keep the cursor and the count in range.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/functions/go/GoRecord.h"

using namespace VokGo;
using vokfuzz::Check;

namespace {

void CheckShape(const CChessData& r) {
    Check(r.Count() >= 0 && r.Count() <= CChessData::kMaxEntries, "entry count out of range");
    Check(r.Cursor() >= 0 && r.Cursor() <= r.Count(), "cursor outside the stream");
    Check(r.CommentCount() >= 0 && r.CommentCount() <= CChessData::kMaxComments, "comment count out of range");
    for (int i = 0; i < r.CommentCount(); ++i)
        Check(std::memchr(r.Comment(i)->text, 0, SGoComment::kTextSize) != nullptr, "comment text unterminated");
}

void Exercise(CChessData& r) {
    CheckShape(r);
    const int n = r.Count();
    const int stride = n > 64 ? n / 64 : 1;
    for (int p = 0; p <= n; p += stride) {
        r.SetCursor(p);
        r.ReplayToCursor();
        int q = p;
        r.StepForward(q);
        Check(q >= 0 && q <= n, "step forward left the stream");
    }
    r.ToEnd();
    CheckShape(r);
    for (int i = 0; i < 64 && r.Cursor() > 1; ++i) {
        r.StepBack();
        CheckShape(r);
    }
    r.GoToMove(5);
    CheckShape(r);
    r.BuildDiagramList(r.Cursor(), true);
    Check(r.DiagramListCount() <= CChessData::kMaxDiagramList, "diagram list too long");
    r.ToggleMark(3, 3, r.Cursor(), 1);
    r.DeleteLastMove();
    CheckShape(r);
    r.ReplayToCursor();
    std::vector<uint8_t> again = r.WriteRecord();
    auto copy = std::make_unique<CChessData>();
    Check(copy->ReadRecord(again.data(), again.size()), "a written record is not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("go_record");
    static CChessData* rec = new CChessData;
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    rec->ResetRecord(nullptr);
    rec->InsertEntry(7, 7);
    if (data[0] % 2 == 0) {
        if (!rec->ReadRecord(body, n)) {
            Check(rec->Count() == 1 && rec->A(0) == 7, "a refused record changed the record");
            return 0;
        }
        Exercise(*rec);
        return 0;
    }
    // A collection under a fresh name each time: opened until used up.
    static unsigned serial = 0;
    std::string path = folder.path + "/c" + std::to_string(serial++ % 4) + ".sh";
    Check(vokfuzz::WriteFile(path, body, n), "collection not written");
    auto r = std::make_unique<CChessData>();
    for (int i = 0; i < 64 && r->OpenGo(path.c_str(), nullptr); ++i) Exercise(*r);
    std::remove(path.c_str());
    return 0;
}
