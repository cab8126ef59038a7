// The library's function table: 121 functions of its own and the 23 of the
// Go library that derives from it, so that every game's ids stay where the
// game was built with them.
#include "game/functions/ex/ExFuncTable.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/foundation/core/Log.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

// One record as declared: types as comma-separated codes.
struct SDeclared {
    // Must not be null, because Build hands it to strncpy. It is copied into the fixed name field
    // of the finished record, so a name longer than that field is cut to fit.
    const char* name;
    // A single code from the same set of numbers the two lists use. Build copies it unchanged into
    // the record and checks it against nothing.
    int32_t returnType;
    // The order here is the order in which the call block holds the references. One code can cover
    // an instance together with a slot: row 97 declares a single 58, and DBFunc reads both
    // refInstances[0] and refAttribs[0] for it. A function without references has an empty string,
    // not a null pointer, since ParseTypes reads the first character at once.
    const char* references;
    // Values are numbered from 0 on their own, whatever the number of references. Row 49 declares
    // 32 and then five times 30, and ActorFunc reads values[0] as an instance and values[1] to
    // values[5] as floats. A change of order or count here must therefore go together with the
    // code that reads the block.
    const char* values;
};

// A row's position is its function id, the number the dispatching switches compare with, so a row
// put in or taken out in the middle shifts every id after it. The library's own functions fill 0
// to 120 and the Go library's 121 to 143. The array size is fixed by kExFuncReported: a row too
// many does not compile, while a row too few leaves a last record of null pointers that Build
// would read.
const SDeclared kDeclared[kExFuncReported] = {
    {"Abs", 30, "", "30"},                                                  // 0
    {"Pow", 29, "", "29,29"},                                               // 1
    {"Sqrt", 30, "", "30"},                                                 // 2
    {"Sine", 30, "", "30"},                                                 // 3
    {"Cosine", 30, "", "30"},                                               // 4
    {"Tangent", 30, "", "30"},                                              // 5
    {"ASine", 30, "", "30"},                                                // 6
    {"ACosine", 30, "", "30"},                                              // 7
    {"ATangent", 30, "", "30"},                                             // 8
    {"ToInt", 29, "", "30"},                                                // 9
    {"AddSelf", 29, "30", ""},                                              // 10
    {"ElementInGather", 29, "", "32,59,29,29"},                             // 11
    {"SortTwo", 29, "", "32,59,59,29"},                                     // 12
    {"SetIntData", 29, "30", "29,29"},                                      // 13
    {"GetIntData", 29, "29", "29"},                                         // 14
    {"StrSwap", 31, "", "31,31,31"},                                        // 15
    {"TimeToStr", 31, "", "29"},                                            // 16
    {"TimeDataToStr", 31, "", "29"},                                        // 17
    {"IntToStr", 31, "", "29"},                                             // 18
    {"FloatToStr", 31, "", "30"},                                           // 19
    {"BoolToStr", 31, "", "28"},                                            // 20
    {"EksToStr", 31, "", "23"},                                             // 21
    {"SubStr", 31, "", "31,29,29"},                                         // 22
    {"StrCmp", 29, "", "31,31"},                                            // 23
    {"StrInStr", 29, "", "31,31"},                                          // 24
    {"StrLike", 28, "", "31,31"},                                           // 25
    {"StrSize", 29, "", "31"},                                              // 26
    {"StrLen", 29, "", "31"},                                               // 27
    {"ChangeCase", 31, "", "31"},                                           // 28
    {"StrEffectSize", 29, "", "31"},                                        // 29
    {"StrCountChar", 29, "", "31,29"},                                      // 30
    {"StrToInt", 29, "", "31,29"},                                          // 31
    {"StrToFloat", 30, "", "31,30"},                                        // 32
    {"StrFilter", 31, "", "31"},                                            // 33
    {"StrTrim", 31, "", "31"},                                              // 34
    {"GetRefreshState", 28, "", ""},                                        // 35
    {"CleanRefreshState", 28, "", ""},                                      // 36
    {"ChangeBgSound", 29, "", "29,56"},                                     // 37
    {"TalkSound", 29, "", "56"},                                            // 38
    {"EffectSound", 29, "", "29,56"},                                       // 39
    {"ChangeAnimation", 29, "", "32,59,46,29,30,30,46,29,30,29,29"},        // 40
    {"SetAnimation", 29, "", "32,59,46,29,30"},                             // 41
    {"SetActDefAnimationID", 28, "", "32,46"},                              // 42
    {"ActorDisplay", 29, "", "32,59,46,29,30"},                             // 43
    {"ShiftMoveControl", 28, "", "32,32"},                                  // 44
    {"SetStop", 28, "", "32,29,29"},                                        // 45
    {"SetRestore", 28, "", "32,29"},                                        // 46
    {"SetReset", 28, "", "32"},                                             // 47
    {"SetBirthPos", 28, "", "32,29,29,30"},                                 // 48
    {"AdjustIns", 28, "", "32,30,30,30,30,30"},                             // 49
    {"GetChatLines", 31, "", "28,29"},                                      // 50
    {"GetChatPage", 31, "", "29"},                                          // 51
    {"GetChatUser", 31, "", "29"},                                          // 52
    {"GetChatNowPage", 29, "", ""},                                         // 53
    {"ChatToEnd", 29, "", ""},                                              // 54
    {"GetChatCount", 29, "", ""},                                           // 55
    {"GetChatMsg", 31, "", "29"},                                           // 56
    {"Char", 31, "", "29"},                                                 // 57
    {"ChatIndex", 28, "29", ""},                                            // 58
    {"RequestRoomPlayer", 28, "29,29,31,29,29,29,29,29,29,29,29,29", ""},   // 59
    {"SaveRobotAttr", 28, "29,29,29,29", ""},                               // 60
    {"ChatSubID", 28, "", "33"},                                            // 61
    {"Notify", 28, "29,31,29,29", "29,29,29"},                              // 62
    {"SynActIntData", 28, "29", ""},                                        // 63
    {"NewRoom", 28, "29,29,29,31,29,29,29,29,29", "29,29,29,29,29,32,32"},  // 64
    {"AddRoom", 28, "", "29,29,29"},                                        // 65
    {"QuitRoom", 28, "", "29,29,29,29"},                                    // 66
    {"OnPrep", 28, "29,29", "29,29,29"},                                    // 67
    {"OffPrep", 28, "", "29,29,29"},                                        // 68
    {"ChangeCamp", 28, "", "29"},                                           // 69
    {"ReelectRoomMaster", 28, "29,29,29,29", "29"},                         // 70
    {"UpdateRoom", 28, "", "29,29"},                                        // 71
    {"UpdateActor", 28, "29", "29,29,32"},                                  // 72
    {"RequestRoom", 28, "29", "33,29,29"},                                  // 73
    {"ReqFightUnitID", 28, "", "29,29,32"},                                 // 74
    {"GetActLineInfo", 28, "29,29", ""},                                    // 75
    {"RequestAllActLineInfo", 28, "", "29,29"},                             // 76
    {"CacheActLineInfo", 28, "29,29,32", "29,31"},                          // 77
    {"GetNetInfo", 29, "", "29"},                                           // 78
    {"GetGMGrade", 29, "", ""},                                             // 79
    {"GetNetID", 29, "", "32"},                                             // 80
    {"ActorState", 26, "", ""},                                             // 81
    {"WebState", 26, "", ""},                                               // 82
    {"GetActorNetID", 29, "", ""},                                          // 83
    {"GetActorInString", 31, "", ""},                                       // 84
    {"GetAccount", 31, "", "31"},                                           // 85
    {"SetGameNetWorkStat", 29, "", "26"},                                   // 86
    {"CacheRequareList", 28, "", "33"},                                     // 87
    {"GetUnitNum", 29, "", ""},                                             // 88
    {"GetUnitID", 29, "", ""},                                              // 89
    {"GetMapID", 29, "", ""},                                               // 90
    {"LineUserCount", 29, "", "29,29"},                                     // 91
    {"CanJump", 29, "", ""},                                                // 92
    {"AttribNetFresh", 28, "58", ""},                                       // 93
    {"WebShown", 28, "", ""},                                               // 94
    {"CheckAccount", 28, "", "31,31,31"},                                   // 95
    {"RegisterAccount", 28, "", "31,31"},                                   // 96
    {"DBAttrNotify", 28, "58", ""},                                         // 97
    {"ReadInstanceNum", 29, "", "29"},                                      // 98
    {"DBReadInsAttrVal", 29, "", "32,59,33,59,29"},                         // 99
    {"DBUpdateSearch", 28, "", "29"},                                       // 100
    {"DelActorHappen", 28, "", ""},                                         // 101
    {"WriteAttr", 28, "", "31,31,31"},                                      // 102
    {"ReadAttr", 31, "", "31,31"},                                          // 103
    {"RandKeyBoard", 29, "", "36,59,29"},                                   // 104
    {"HttpPost", 29, "29", "31,31"},                                        // 105
    {"HttpResponse", 31, "", "31"},                                         // 106
    {"OpenUrl", 29, "", "29,31,29,29,29,29"},                               // 107
    {"GetPhoneNumber", 31, "", ""},                                         // 108
    {"NetReturn", 31, "", ""},                                              // 109
    {"IAPInit", 28, "", ""},                                                // 110
    {"GetOrderState", 29, "", ""},                                          // 111
    {"IAPOrder", 28, "", "31,30,29,31,31,31"},                              // 112
    {"IAPPreOrder", 28, "", "31,30,29"},                                    // 113
    {"GetPreOrderID", 31, "", ""},                                          // 114
    {"ResetPreOrderID", 28, "", ""},                                        // 115
    {"GetBuyRes", 29, "", ""},                                              // 116
    {"RegisterToWx", 28, "", "31"},                                         // 117
    {"ShareToWX", 28, "", "29,31,31,31,28"},                                // 118
    {"GetShareState", 29, "", ""},                                          // 119
    {"OpenShellExe", 28, "", "31"},                                         // 120
    {"FileDlg", 28, "31", "29"},                                            // 121
    {"NewGoFile", 29, "", ""},                                              // 122
    {"OpenGoFile", 29, "31", ""},                                           // 123
    {"SaveGoFile", 31, "", "28"},                                           // 124
    {"PublishGo", 29, "", "29,31"},                                         // 125
    {"GoBtnInit", 28, "", "33,34"},                                         // 126
    {"GoBtnFunc", 28, "", "29,29,29"},                                      // 127
    {"BoardInitList", 29, "", "32,59,59,59,59,59"},                         // 128
    {"BoardReflash", 29, "", ""},                                           // 129
    {"GoLBtnDown", 29, "", "29"},                                           // 130
    {"GoPlayMode", 28, "", "29,29,29,29"},                                  // 131
    {"GetRoad", 28, "29", ""},                                              // 132
    {"GetScale", 28, "30", ""},                                             // 133
    {"GetTestForm", 28, "29", ""},                                          // 134
    {"GetTestDiff", 28, "29", ""},                                          // 135
    {"GetTestNum", 28, "29", ""},                                           // 136
    {"GetTestResult", 28, "29", ""},                                        // 137
    {"GoHeader", 29, "", "32,28"},                                          // 138
    {"GoNote", 29, "31", "28"},                                             // 139
    {"GoCartoon", 29, "29,30,29,29,29,29,29", "28"},                        // 140
    {"GoRecord", 29, "", "29"},                                             // 141
    {"GoCurrentStep", 29, "", ""},                                          // 142
    {"GoTimeToStr", 31, "", "29"},                                          // 143
};

// Turns a list such as "32,59,29" into the numbers 32, 59, 29 in out and returns how many were
// written, here 3. An empty list writes nothing and returns 0. The lists must consist of decimal
// numbers parted by single commas without a comma at the end. No terminator is written after the
// last number, so the caller has to keep the count.
int ParseTypes(const char* list, int32_t* out, int room) {
    int n = 0;
    // Two things end the loop: the end of the text, or a full output array. Codes past room are
    // dropped without a message, so a caller that needs them all must give enough room.
    for (const char* p = list; *p && n < room;) {
        char* end = nullptr;
        // strtol stops at the first character that is not part of the number and leaves end there,
        // which is how the loop finds the next comma without searching for it.
        out[n++] = int32_t(strtol(p, &end, 10));
        // For "32,59" the first pass leaves end on the comma and p moves to the 5. The second pass
        // leaves end on the terminating zero, and p must stay on it: one step further would read
        // past the string.
        p = *end == ',' ? end + 1 : end;
    }
    return n;
}

// Static storage, so each record starts as zeros. Build relies on this for the end of the names
// and for the unused places in the type arrays, and writes only what a row declares.
SFuncInterface g_table[kExFuncReported];

// Fills g_table from kDeclared in one pass and compares the ids in a second. It takes no lock of
// its own and must run before anyone reads the table, which is why ExFuncTable is the way in.
void Build() {
    for (int i = 0; i < kExFuncReported; ++i) {
        const SDeclared& d = kDeclared[i];
        SFuncInterface& f = g_table[i];
        // The id comes from the position and is not written in the rows; the numbers in the
        // comments beside them are only for the reader.
        f.id = i;
        // strncpy adds no terminator when the name fills the space it is given. The last byte is
        // left out of the copy and stays zero from the static storage, so the stored name is still
        // a proper string.
        strncpy(f.name, d.name, sizeof f.name - 1);
        f.returnType = d.returnType;
        // The references keep an array of their own besides the merged one, so that a caller can
        // tell which of the parameters are references. The count is stored in eight bits, so
        // kMaxFuncParams must not grow past 255.
        f.refCount = uint8_t(ParseTypes(d.references, f.refTypes, kMaxFuncParams));
        // Merged form: the reference types first, then the value types.
        int refs = f.refCount;
        // Row 13 declares the reference 30 and the values 29,29: its merged types become 30,29,29,
        // with refCount 1 and paramCount 3. Value number i is therefore found at refCount + i, not
        // at i.
        for (int k = 0; k < refs; ++k) f.paramTypes[k] = f.refTypes[k];
        // The values get only the room the references leave. NewRoom is the longest row with 9
        // references and 7 values, so kMaxFuncParams has to be at least 16 for it to fit; with
        // less, its last values would be missing from both the types and the count. Writing from
        // paramTypes + refs with the reduced room keeps the parser inside the array.
        f.paramCount = uint8_t(refs + ParseTypes(d.values, f.paramTypes + refs, kMaxFuncParams - refs));
    }
    // Runs over the finished table, where the id of a record has to equal its index because
    // callers use the one as the other. A mismatch is reported by function name and the loop goes
    // on, so several bad records are each reported and the table is still handed out.
    for (int i = 0; i < kExFuncReported; ++i) {
        if (g_table[i].id == i) continue;
        PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR, "函数的ID和函数表定义不匹配：%s", g_table[i].name);
        // The same message goes to the log and to a message box. snprintf cuts it to the buffer
        // and always ends it, however long the name is.
        char text[200];
        snprintf(text, sizeof text, "函数的ID和函数表定义不匹配：%s\n", g_table[i].name);
        vokplat::ShowMessageBox("扩展库程序致命错误", text);
    }
}

}  // namespace

// Returns the one shared array of kExFuncReported records, to be indexed by function id from 0 to
// 143. It is static storage, so the pointer stays good until the process ends and must not be
// freed. The records are not const: a change made through the pointer is seen by every other
// caller.
SFuncInterface* ExFuncTable() {
    static std::once_flag once;
    // When several threads arrive together, one runs Build and the others wait here until it has
    // returned, so none of them sees a half-filled table. Later calls pass straight through.
    std::call_once(once, Build);
    return g_table;
}

}  // namespace VokD3D
