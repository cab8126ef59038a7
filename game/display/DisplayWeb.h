// Web mode's records: the files the display still has to have downloaded
// and, per display object that waits, the lists of its files by tag.
//
// Texts are a tag and a path: "[list1]" meshes and textures, "[list2]"
// skeletons and animations, "[list3]" changed textures; a file known to
// have failed carries "[null]" in front. A text's name is what follows its
// last "]", compared without regard to case.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VokD3D {

struct SEntityInstance;

// One file of a download queue.
struct SResFileEntry {
    int32_t state = 0;  // 0 waiting to be handed out, 1 handed out, -1 failed
    std::string text;
};

// List states of a download entry.
constexpr int32_t kListIdle = 0;      // nothing pending
constexpr int32_t kListPending = 1;   // files pending
constexpr int32_t kListReported = 2;  // a file of it was reported since the last check
constexpr int32_t kListReady = 3;     // complete, to be applied
constexpr int32_t kListApplying = 4;  // being applied

struct SDownloadEntity {
    int32_t nState[3] = {kListIdle, kListIdle, kListIdle};
    std::vector<std::string> list[3];
    int32_t nAnimation = -1;
    SEntityInstance* psEntityIns = nullptr;  // null once the object was destroyed
    SDownloadEntity* prev = nullptr;
    SDownloadEntity* next = nullptr;
};

// The name of a text: lower case, after its last "]".
std::string WebResName(const std::string& text);
// Which list a text's tag selects (0, 1, 2), -1 for none; what precedes
// "[null]" is ignored.
int WebListOfText(const std::string& text);
inline bool WebTextFailed(const std::string& text) { return text.find("[null]") != std::string::npos; }
// An entry's lists updated for a reported file: downloaded texts go, a
// failed one is marked "[null]"; a list the report touched turns 2 (the
// models' list also on a failure, so the object is made without the file).
void WebUpdateEntryLists(SDownloadEntity* entry, const char* name, bool downloaded);
// False while a list still expects a file; lists left with failed texts
// only move on: 1 -> 0 (nothing arrived), 2 -> 3 (ready to apply).
bool WebEntryComplete(SDownloadEntity* entry);
// Whether a name may reach the download queues: relative and not climbing
// out of the data folder.
bool WebNameAcceptable(const std::string& name);

}  // namespace VokD3D
