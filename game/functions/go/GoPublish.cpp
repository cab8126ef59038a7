// Publishing the running game with the current record as a self-contained
// player of it, and the draws of problem numbers from the collections.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/foundation/config/ConfigFile.h"
#include "engine/foundation/core/Log.h"
#include "game/functions/go/GoEditor.h"
#include "platform/FileTree.h"
#include "platform/PathResolver.h"
#include "platform/Random.h"
#include "platform/TreeCopy.h"
#include "platform/WholeFile.h"

namespace VokGo {

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr const char* kPlayerIni = "VokGame.ini";
constexpr const char* kRecordFolder = "Pendrix/GoData";
constexpr const char* kPublishedRecord = "Pub.go";

const char* Shown(const char* text) { return text ? text : "(null)"; }

void Log(VokD3D::ELogType kind, const std::string& text) {
    VokD3D::PLog(0)->Output(kSinks, kind, "PublishGo: %s", text.c_str());
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool SameNameIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80 && y < 0x80 && std::tolower(x) != std::tolower(y)) return false;
        if ((x >= 0x80 || y >= 0x80) && x != y) return false;
    }
    return i == a.size() && !b[i];
}

// The client ini: a relative ini path names a file of the program folder,
// the folder a publication copies it from.
std::string SettingsFile(const char* iniPath, const std::string& programFolder) {
    const std::string ini = vokplat::NormalizeSlashes(iniPath ? iniPath : "");
    if (ini.empty()) return "";
    return vokplat::ResolveCaseInsensitive(ini[0] == '/' ? ini : programFolder + ini);
}

// Where a publication goes: a folder name from the script resolved under
// the publish root of the client ini; the root's absence refuses every
// publication, since a script must not choose where files are written.
// 0, EACCES for a refused name or no root, EINVAL when the destination and
// the program folder overlap (the copy would take in its own output).
int PublishDestination(const char* iniPath, const std::string& programFolder, const char* destination,
                       std::string& out) {
    char root[256] = "";
    const std::string settings = SettingsFile(iniPath, programFolder);
    VokD3D::ConfigFile ini;
    if (!settings.empty() && ini.ReadFile(settings.c_str()) == 0) ini.GetString("Go", "PublishRoot", root, "");
    if (!root[0]) {
        Log(VokD3D::LOG_ERROR, "no [Go] \"PublishRoot\" in the client ini " + settings + "; publishing is off");
        return EACCES;
    }
    std::string base = vokplat::NormalizeSlashes(root);
    if (base[0] != '/') base = programFolder + base;
    base = WithoutTrailingSlash(base);
    if (!vokplat::DirectoryExists(base.c_str())) {
        Log(VokD3D::LOG_ERROR, "the publish root " + base + " is no folder");
        return EACCES;
    }
    const std::string name = vokplat::NormalizeSlashes(destination ? destination : "");
    if (name.empty() || !vokplat::IsConfinedRelative(name) || !vokplat::ResolveNoLinks(base, name, out)) {
        Log(VokD3D::LOG_ERROR,
            std::string("the destination ") + Shown(destination) + " is not a folder name under " + base);
        return EACCES;
    }
    // Checked before the destination is made.
    if (vokplat::FoldersOverlap(out, programFolder)) {
        Log(VokD3D::LOG_ERROR, "the destination " + out + " and the program folder " + programFolder + " overlap");
        return EINVAL;
    }
    if (!vokplat::CreateFoldersUnder(base, name)) {
        Log(VokD3D::LOG_ERROR, "the destination " + out + " cannot be made");
        return ENOTDIR;
    }
    return 0;
}

}  // namespace

int CChessOperate::PublishGo(int, const char* destination) {
    char text[512];
    auto fail = [&](int code, const char* message) {
        std::snprintf(text, sizeof text, message, code);
        ShowMessage(text, false);
        return code;
    };

    // 1. The program folder into the destination.
    const std::string program = WithoutTrailingSlash(m_programFolder);
    if (program.empty()) {
        Log(VokD3D::LOG_ERROR, "no program folder was given");
        return fail(ENOENT, "复制发布文件夹失败:%d");
    }
    std::string target;
    if (int refused = PublishDestination(IniPath(), program + "/", destination, target))
        return fail(refused, "复制发布文件夹失败:%d");
    vokplat::TreeCopyResult copied = vokplat::CopyTreeContents(program, target);
    if (copied.code) {
        Log(VokD3D::LOG_ERROR, "the program folder was not copied: " + copied.why);
        return fail(copied.code, "复制发布文件夹失败:%d");
    }

    // 2 and 3. The runtime's ini file, copied with the program, becomes the
    // player's "VokGame.ini". Its name is taken under the destination only
    // when it is relative and stays there; it is checked before the old
    // "VokGame.ini" goes, so a refused name leaves the copy whole.
    const std::string ini = vokplat::NormalizeSlashes(IniPath());
    std::string iniCopy;
    if (ini.empty() || !vokplat::IsConfinedRelative(ini) || !vokplat::ResolveNoLinks(target, ini, iniCopy) ||
        !vokplat::FileExists(iniCopy.c_str()) || vokplat::DirectoryExists(iniCopy.c_str())) {
        Log(VokD3D::LOG_ERROR, std::string("the ini path ") + IniPath() +
                                   " names no file of the program folder (a relative name without \"..\")");
        return fail(PUBLISH_INI_NOT_MOVED, "重置播放配置文件失败！");
    }
    if (!SameNameIgnoringCase(ini, kPlayerIni)) {
        const std::string player = target + "/" + kPlayerIni;
        // A program folder without a "VokGame.ini" has nothing to replace.
        if (!vokplat::RemoveFileUnder(target, kPlayerIni) &&
            (vokplat::FileExists(player.c_str()) || vokplat::DirectoryExists(player.c_str()))) {
            Log(VokD3D::LOG_ERROR, "the copied " + player + " could not be removed");
            return fail(PUBLISH_INI_NOT_REPLACED, "替换播放配置文件失败！");
        }
        std::string error;
        if (!vokplat::MoveFileWhole(iniCopy, player, &error)) {
            Log(VokD3D::LOG_ERROR, "the copied ini file did not become " + player + ": " + error);
            return fail(PUBLISH_INI_NOT_MOVED, "重置播放配置文件失败！");
        }
    }

    // 4. The record's folder (its path cut at the last separator of either
    // kind) into "Pendrix/GoData" of the destination.
    const std::string record = vokplat::ResolveCaseInsensitive(path);
    const size_t cut = record.find_last_of("\\/");
    const std::string recordFolder = cut == std::string::npos ? "." : cut == 0 ? "/" : record.substr(0, cut);
    const std::string recordName = cut == std::string::npos ? record : record.substr(cut + 1);
    if (!path[0] || recordName.empty()) {
        Log(VokD3D::LOG_ERROR, "there is no record file to publish");
        return fail(ENOENT, "复制棋谱数据失败:%d");
    }
    if (!vokplat::CreateFoldersUnder(target, kRecordFolder)) {
        Log(VokD3D::LOG_ERROR, std::string("cannot make ") + kRecordFolder + " in " + target);
        return fail(ENOTDIR, "复制棋谱数据失败:%d");
    }
    const std::string recordTarget = target + "/" + kRecordFolder;
    copied = vokplat::CopyTreeContents(recordFolder, recordTarget);
    if (copied.code) {
        Log(VokD3D::LOG_ERROR, "the record folder was not copied: " + copied.why);
        return fail(copied.code, "复制棋谱数据失败:%d");
    }

    // 5. The copied record becomes "Pub.go" beside it.
    std::string from, error;
    if (!vokplat::ResolveNoLinks(recordTarget, recordName, from) ||
        !vokplat::MoveFileWhole(from, recordTarget + "/" + kPublishedRecord, &error)) {
        Log(VokD3D::LOG_ERROR, "the copied record " + recordName + " did not become " + kPublishedRecord + " " + error);
        return fail(PUBLISH_RECORD_NOT_SET, "棋谱播放文件设置失败！");
    }
    Log(VokD3D::LOG_INFO, "published the program and the record " + recordName + " into " + target);
    return 0;
}

int CChessOperate::GetJHGate(int type, int level) {
    const int index = type == 1 ? level - 1 : level;
    if (index != m_drawIndex || m_drawList.empty()) {
        // A new collection, or every number of this one was drawn: the
        // draws begin again over all its problems.
        m_drawList.clear();
        m_drawIndex = index;
        // A count past the largest collection file read is not one (what
        // is named there may be no file at all).
        const int count = GetProblemCount(type, index);
        if (count > 0 && size_t(count) <= kMaxCollectionFile / kProblemSize)
            for (int i = 0; i < count; ++i) m_drawList.push_back(i);
        if (m_drawList.empty()) {
            char where[kPathSize];
            GetLibraryPath(where, type, index);
            VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_ERROR,
                                    "GetJHGate: the collection %s (type %d, level %d) holds no problem", where, type,
                                    level);
            return -1;
        }
    }
    const size_t at = size_t(vokplat::Rand()) % m_drawList.size();
    const int32_t number = m_drawList[at];
    m_drawList.erase(m_drawList.begin() + long(at));
    return number;
}

}  // namespace VokGo
