// The web state of the runtime: in web mode the game's files arrive as ZIP
// packages from a resource server, are unpacked into the data folder,
// patched and kept up to date. This component holds the core package list,
// the six download objects, the worker threads (line probe, extraction, one
// patch/update/delete worker) and the progress values the client shows.
//
// Every name that arrives from outside (host parameters, the server's
// answers, update lists, package entries) stays under the data folder.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/data/web/AsyncGetHttpFile.h"
#include "game/data/web/LineProbe.h"

namespace VokD3D {

// An update list's "D"/"U" value, "path|...|crc": the path before the first
// "|" and the checksum after the last; false without a "|".
bool SplitUpdateListValue(const std::string& value, std::string& relative, std::string& crc);

class ConfigFile;

// States of a core package.
enum ECoreDatState : int32_t {
    COREDAT_NEW = 0,
    COREDAT_UNPACKED = 1,
    COREDAT_VERSION_ASKED = 2,
    COREDAT_READY = 3,
};

struct SCoreDat {
    int32_t state = COREDAT_NEW;
    std::string name;  // the package file name ("NAME.dat"), relative to the data folder
};

// Modes of DoPatchZip.
enum EPatchMode : int { PATCH_EXTRACT = 0, PATCH_UPDATE = 1, PATCH_DELETE_ALL = 2 };

class CWebResources {
public:
    static constexpr int kResDownloads = 5;

    CWebResources();   // InitDataForWeb
    ~CWebResources();  // ReleaseDataForWeb
    CWebResources(const CWebResources&) = delete;
    CWebResources& operator=(const CWebResources&) = delete;

    void InitDataForWeb();
    void ReleaseDataForWeb();

    // ---- set-up by the runtime's start-up ----
    // The data folder (a "/" is added when missing).
    void SetDataPath(const std::string& path);
    const std::string& GetDataPath() const { return m_szDataPath; }
    // The host's "^"-separated package list: each item must be a plain name
    // (no folders, drive, ".." or wildcard); the first names the game.
    // False when an item was refused (logged; the others are kept).
    bool SetCorePackagesFromParameter(const std::string& list);
    static bool IsPlainName(const std::string& name);

    // ---- the resource server's address query ----
    // The configured entry address ([Zone] "EnterHost") with the query's
    // account. Its password is the setting [Zone] "EnterPassWord" (it was
    // built in); the URL carries it, so the URL is never logged whole.
    static constexpr const char* kDefaultEnterPassWord = "000";
    static std::string MakeAddressQueryUrl(const std::string& enterHost, const std::string& password);
    static std::string AddressQueryUrl(ConfigFile& ini);

    // ---- core package list ----
    bool AddtoCoreDatList(const std::string& name);
    bool AddtoReseDatList(const std::string& name);
    void SetStateInCoreDatList(int state, const char* name);
    bool IsAllOKForCoreDatList() const;
    std::vector<SCoreDat> GetCoreDatList() const;
    std::vector<SCoreDat> GetReseDatList() const;
    bool ExtractFirstZip();
    bool IsDatFileExist(const std::string& relative);

    // ---- downloads ----
    CAsyncGetHttpFile* GetMainDownload() { return m_pDownload.get(); }
    CAsyncGetHttpFile* GetResDownload(int i) { return i >= 0 && i < kResDownloads ? m_pResDownload[i].get() : nullptr; }
    CAsyncGetHttpFile* GetFreeResThread();
    static void StopAsyncThread(CAsyncGetHttpFile* download);

    // ---- workers (patch, update list, deletion; extraction) ----
    bool DoPatchZip(const char* name, int mode);
    bool DoExtractZip();
    int ExtractZipFile(const std::string& zipPath, const std::string& destDir, bool withProgress,
                       bool corePackage = false);
    bool DeleteAllRes();
    bool IsWorkerBusy() const { return m_bWorkBusy; }
    bool IsExtracting() const { return m_bExtractBusy; }
    // Waits for the patch/update/delete worker to end (tests and shutdown).
    void JoinWorker();
    void JoinExtraction();

    // ---- resource line choice ----
    bool DoChooseNetLines();
    void JoinLineThread();
    // The probe the line choice uses; null restores the system's ICMP probe.
    void SetEchoProbe(std::shared_ptr<IEchoProbe> probe);

    // The runtime thread wrapper's interrupted flag (extraction stops on it).
    void SetInterruptFlag(const std::atomic<bool>* flag) { m_pInterrupted = flag; }

    // Texts shared with the workers.
    std::string GetCurDat() const;
    std::string GetReqDatName() const;
    std::string GetWebStatus() const;
    std::string GetPatchName() const;
    void SetPatchName(const std::string& name);
    void SetCurDat(const std::string& name);
    // The download state shown to the player.
    void SetWebStatus(const std::string& text);

    // ---- shared words ----
    std::string m_szWebIniName;   // "!" + game name + ".ini", relative to the data folder
    std::string m_szWebGameName;  // the first package name
    std::string m_szUpdateListName = "UpdateList.txt";
    std::atomic<int32_t> m_nLineProgress{0};
    std::atomic<bool> m_bWebMode{false};
    std::atomic<int32_t> m_nResSvrState{0};
    std::atomic<uint32_t> m_nResSvrIP{0};
    std::atomic<int32_t> m_nResSvrPort{0};
    std::atomic<int32_t> m_eReadState{0};
    std::atomic<uint32_t> m_nResLineIP1{0}, m_nResLineIP2{0};
    std::atomic<bool> m_bCoreDatDone{false};
    std::atomic<bool> m_bWebQuit{false};
    std::atomic<int32_t> m_nUpdateStep{0};
    std::atomic<uint32_t> m_nDownloadTotal{0};
    std::atomic<int32_t> m_nDownloadPercent{0};
    std::atomic<float> m_fDownloadRate{0.0f};

private:
    void DoExtractThread();
    void DoExtractPatch();
    void DoUpdateResFile();
    void DoDeleteResFile();
    void FinishWorker(int32_t step, int32_t state);
    void FunChooseNetLines();
    bool Interrupted() const;
    void SetReqDatName(const std::string& name);
    bool AddToList(std::vector<SCoreDat>& list, const std::string& name, const char* message);
    std::string MarkerOf(const std::string& packagePath) const;

    std::string m_szDataPath;
    mutable std::mutex m_lock;  // the lists and the shared texts
    std::vector<SCoreDat> m_vCoreDat, m_vReseDat;
    std::string m_szCurDat, m_szReqDatName, m_szPatchName, m_szWebStatus;

    std::unique_ptr<CAsyncGetHttpFile> m_pDownload;
    std::array<std::unique_ptr<CAsyncGetHttpFile>, kResDownloads> m_pResDownload;

    std::thread m_lineThread, m_extractThread, m_workThread;
    std::atomic<bool> m_bLineBusy{false}, m_bExtractBusy{false}, m_bWorkBusy{false};
    const std::atomic<bool>* m_pInterrupted = nullptr;
    std::shared_ptr<IEchoProbe> m_pProbe;
};

}  // namespace VokD3D
