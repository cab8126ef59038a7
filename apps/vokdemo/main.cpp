// Demo of the runtime on its bundled data. Today: the engine root in its
// server form, reading the bundled engine ini.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/Engine.h"
#include "engine/foundation/Log.h"
#include "platform/Platform.h"

using namespace VokD3D;

static void Usage() {
    std::fprintf(stderr, "usage: vokdemo [--ini PATH] [--log NAME]\n");
}

int main(int argc, char** argv) {
    std::string ini = std::string(VOK_DEMO_DATA) + "/engine.ini";
    std::string logName = "vokdemo";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--ini") && i + 1 < argc) {
            ini = argv[++i];
        } else if (!std::strcmp(argv[i], "--log") && i + 1 < argc) {
            logName = argv[++i];
        } else {
            Usage();
            return 2;
        }
    }

    PLog(0)->SetPrjName(logName.c_str(), true);
    PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "vokdemo starting with %s", ini.c_str());

    CEngine engine;
    if (!engine.SetIniFile(ini.c_str())) {
        std::fprintf(stderr, "vokdemo: ini path too long\n");
        return 1;
    }
    engine.SetPrjPath(ini.c_str());
    if (engine.Initialize(false) != 0) {
        std::fprintf(stderr, "vokdemo: engine initialisation failed\n");
        return 1;
    }

    std::printf("engine ini:        %s (%s)\n", engine.m_szIniPath, engine.m_bConfigLoaded ? "read" : "not read");
    std::printf("project path:      %s\n", engine.m_szPrjPath);
    std::printf("form:              %s\n", engine.m_bClient ? "client" : "server");
    std::printf("bits per pixel:    %u\n", engine.m_nBitsPerPixel);
    std::printf("full screen:       %d\n", engine.m_nFullScreen);
    std::printf("shadow/effect:     %d/%d\n", engine.m_nShadow, engine.m_nEffect);
    std::printf("wireframe/mipmap:  %d/%d\n", engine.m_nWireframe, engine.m_nMipmap);
    std::printf("bloom/fps:         %d/%d\n", engine.m_nBloom, engine.m_nFps);
    std::printf("level of detail:   %g\n", engine.m_fLod);
    const char* pools[6] = {"mesh", "texture", "animation", "skeleton", "effect", "terrain"};
    for (int i = 0; i < 6; ++i) std::printf("%-9s buffer:  %d bytes\n", pools[i], engine.m_nPoolSize[i]);
    std::printf("outline colour:    %.3f %.3f %.3f %.3f\n", engine.m_fOutlineColour[0], engine.m_fOutlineColour[1],
                engine.m_fOutlineColour[2], engine.m_fOutlineColour[3]);
    std::printf("outline vector:    %g %g %g\n", engine.m_fOutlineVector[0], engine.m_fOutlineVector[1],
                engine.m_fOutlineVector[2]);
    std::printf("volume:            %d (ambient %d, effects %d)\n", engine.m_nVolume, engine.m_nAmbientVolume,
                engine.m_nEffectsVolume);
    std::printf("camera object mode %d, clear depth %d\n", engine.m_nObjectMode, engine.m_nClearZBuffer);

    PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "vokdemo finished");
    std::printf("log file:          %s/%s\n", vokplat::CurrentDirectory().c_str(), PLog(0)->GetCurrentFileName());
    return 0;
}
