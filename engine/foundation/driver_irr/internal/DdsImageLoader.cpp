#include "engine/foundation/driver_irr/internal/DdsImageLoader.h"

#include <irrlicht.h>

#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/internal/DdsImage.h"

using namespace irr;

namespace VokD3D {

namespace {

// Files above this are refused before anything is read.
constexpr long kMaxFileBytes = 256L * 1024 * 1024;

class CDdsImageLoader : public video::IImageLoader {
public:
    explicit CDdsImageLoader(video::IVideoDriver* video) : m_video(video) {}

    bool isALoadableFileExtension(const io::path& filename) const override {
        return core::hasFileExtension(filename, "dds");
    }

    bool isALoadableFileFormat(io::IReadFile* file) const override {
        if (!file) return false;
        uint8_t head[8];
        const long start = file->getPos();
        const s32 got = file->read(head, sizeof head);
        file->seek(start);
        return got == static_cast<s32>(sizeof head) && LooksLikeDds(head, sizeof head);
    }

    video::IImage* loadImage(io::IReadFile* file) const override {
        if (!file) return nullptr;
        const long size = file->getSize();
        if (size <= 0 || size > kMaxFileBytes) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "DDS file %s: size %ld refused",
                            file->getFileName().c_str(), size);
            return nullptr;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        file->seek(0);
        if (file->read(bytes.data(), static_cast<u32>(size)) != static_cast<s32>(size)) return nullptr;
        SDdsImage image;
        std::string why;
        if (!DecodeDds(bytes.data(), bytes.size(), image, &why)) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "DDS file %s: %s", file->getFileName().c_str(),
                            why.c_str());
            return nullptr;
        }
        // The library copies the pixels into an image of its own.
        return m_video->createImageFromData(video::ECF_A8R8G8B8, core::dimension2du(image.width, image.height),
                                            image.argb.data(), false, true);
    }

    bool IsFor(const video::IVideoDriver* video) const { return video == m_video; }

private:
    // The video driver owns the loader, so the loader does not hold it.
    video::IVideoDriver* m_video;
};

}  // namespace

bool InstallDdsImageLoader(video::IVideoDriver* video) {
    if (!video) return false;
    for (u32 i = 0; i < video->getImageLoaderCount(); ++i) {
        auto* loader = dynamic_cast<CDdsImageLoader*>(video->getImageLoader(i));
        if (loader && loader->IsFor(video)) return true;
    }
    auto* loader = new CDdsImageLoader(video);
    video->addExternalImageLoader(loader);
    loader->drop();
    return true;
}

}  // namespace VokD3D
