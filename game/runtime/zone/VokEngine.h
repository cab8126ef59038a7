// The runtime as its host sees it. CVokZone implements it and puts it first
// among its bases, so the host and the function libraries hold the runtime
// as one address whichever of the two types they use.
#pragma once
#include <cstdint>

#include "game/display/VokDisplay.h"
#include "game/runtime/data/VokData.h"

namespace VokD3D {

class IVokEngine {
public:
    virtual ~IVokEngine() = default;

    virtual bool RunInit(ENetType mode, const char* iniPath, const char* programFolder, int displayMode) = 0;
    virtual void UpdateRuleData() = 0;
    virtual void UpdateData(bool render) = 0;
    virtual void StartStory() = 0;
    virtual void InitStory() = 0;
    virtual IVokDisplay* GetSenceDisplay() = 0;
    virtual bool SetGameCursor() = 0;
    virtual bool ProcInputMsg(HWND window, unsigned msg, unsigned wParam, long lParam) = 0;
    virtual int ProcDownloadPlan(unsigned msg, long param) = 0;
    virtual int GetLoadingProgress(int low, int high) = 0;
    virtual bool ResetViewSize(int width, int height, bool keep) = 0;
    virtual bool InitBrowserData(const char* commandLine, const char* programFolder) = 0;
    virtual bool InitWebBrowserData(const char* a, const char* b, const char* c, const char* d, bool e) = 0;
    virtual bool SetBrowserMainWindow(HWND window) = 0;
    virtual bool UpdateBrowserData() = 0;
    virtual int ProcBrowserMsg() = 0;
    virtual bool IsExit() = 0;
    virtual void SetReadState(EGameReadState state) = 0;
    virtual EGameReadState GetReadState() = 0;
    virtual bool StartWorkThread() = 0;
    virtual bool ExtractFile(const char* archive, const char* folder) = 0;
    virtual void AddAppInfo(const char* text) = 0;
    virtual void SetExclusivebyIni(bool exclusive) = 0;
    virtual bool GetExclusivebyIni() = 0;
    virtual void NotiyInitIAPResult(bool ok) = 0;
    virtual void NotiyOrderResult(bool ok) = 0;
    virtual void NotifyQueryResult(bool ok) = 0;
    virtual void NotifyQuitResult(bool quit) = 0;
    virtual void NotifyAddDMBResult(int result) = 0;
    virtual void SendToWXFinish(int value) = 0;
    virtual bool CreateChessBuildIns(int kind, char* data, int size) = 0;
    virtual bool UpdateZorvikWXYZ(double w, double x, double y, double z) = 0;
    virtual bool UpdateZorvikSXYZ(double x, double y, double z) = 0;
    virtual bool UpdateZorvikBLEState(int state) = 0;
    virtual bool UpdateZorvikBtnState(int state) = 0;
    virtual void NotifyNetState(int state) = 0;
    virtual bool UpdateStarBluetooth(const char* text) = 0;
    virtual bool UpdateStarBluetoothState(int state) = 0;
    virtual void NotifyStarBuyBack(int result, const char* a, const char* b, const char* c, const char* d,
                                   float amount) = 0;
    virtual void SetHttpResponse(const char* text) = 0;
    virtual void NotifyLoginBack(int result, const char* a, const char* b, const char* c, const char* d,
                                 const char* e, int f, const char* g) = 0;
    virtual void NotifyBuyBack(int result, const char* a, const char* b, const char* c, const char* d,
                               float amount) = 0;
    virtual void NotifyExchangeBack(int result, const char* a, const char* b, const char* c) = 0;
    virtual bool NotifyUploadPhotoBack(int result, const char* path, unsigned size) = 0;
    virtual bool NotifyDownloadPhotoBack(int result, int a, int b, int c, const char* path, unsigned d, unsigned e,
                                         unsigned f) = 0;
    virtual void NotifyIAPOrderResult(int result, int a, char* order, float amount, int b) = 0;
    virtual void UpdateSensorXYZ(float x, float y, float z) = 0;

    // False only while the view is being resized.
    bool m_bWorkThreadAllowed = true;
    // False from the start to the end of each tick.
    bool m_bTickIdle = true;
    // Set once the initial stories have run; until then a tick runs them.
    bool m_bInitialised = false;
};

}  // namespace VokD3D
