/*
 * Plugs DDS decoding into the video driver's list of image loaders. InstallDdsImageLoader searches
 * that list for a loader made for the same driver and adds one only if it finds none, so repeated
 * calls change nothing. When loading, the header is checked first, and the sizes it gives decide
 * how many more bytes are read and how large an image the driver creates. The caller receives the
 * image with its reference, or null on failure.
 */
#include "engine/foundation/driver_irr/internal/DdsImageLoader.h"

#include <irrlicht.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/internal/DdsImage.h"

using namespace irr;

namespace VokD3D {

namespace {

// Top levels above this are refused before they are read.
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
        // The probe puts the position back, so the next reader of the file starts where this one
        // did.
        file->seek(start);
        return got == static_cast<s32>(sizeof head) && LooksLikeDds(head, sizeof head);
    }

    // Only the header and the top level are read, and the pixels are
    // decoded straight into the library's image.
    video::IImage* loadImage(io::IReadFile* file) const override {
        if (!file) return nullptr;
        const long size = file->getSize();
        constexpr long kHeader = 128;
        std::vector<uint8_t> bytes(static_cast<size_t>(std::clamp(size, 0L, kHeader)));
        SDdsHeader header;
        std::string why;
        // The size test comes first because the buffer holds fewer than 128 bytes for a shorter
        // file. If it, the seek or the read fails, why stays empty and the log uses its own text.
        if (size < kHeader || !file->seek(0) || file->read(bytes.data(), kHeader) != kHeader ||
            !ReadDdsHeader(bytes.data(), bytes.size(), header, &why)) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "DDS file %s: %s", file->getFileName().c_str(),
                            why.empty() ? "header cut short" : why.c_str());
            return nullptr;
        }
        // Compared in 64 bits with both the file and the cap before the buffer grows to it.
        const uint64_t need = header.dataOffset + header.dataBytes;
        if (need > static_cast<uint64_t>(size) || need > static_cast<uint64_t>(kMaxFileBytes)) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "DDS file %s: truncated image data",
                            file->getFileName().c_str());
            return nullptr;
        }
        bytes.resize(static_cast<size_t>(need));
        // The header read left the position at byte 128, so this read carries straight on from
        // there.
        const long rest = static_cast<long>(need) - kHeader;
        if (rest > 0 && file->read(bytes.data() + kHeader, static_cast<u32>(rest)) != static_cast<s32>(rest))
            return nullptr;
        video::IImage* image =
            m_video->createImage(video::ECF_A8R8G8B8, core::dimension2du(header.width, header.height));
        if (!image) return nullptr;
        auto* argb = static_cast<uint32_t*>(image->lock());
        const bool ok = argb && DecodeDdsInto(bytes.data(), bytes.size(), header, argb, &why);
        image->unlock();
        if (!ok) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "DDS file %s: %s", file->getFileName().c_str(),
                            why.c_str());
            // Gives up the only reference, which frees the half-made image.
            image->drop();
            return nullptr;
        }
        return image;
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
        // The cast gives null for loaders of other classes, which are passed over.
        auto* loader = dynamic_cast<CDdsImageLoader*>(video->getImageLoader(i));
        if (loader && loader->IsFor(video)) return true;
    }
    auto* loader = new CDdsImageLoader(video);
    video->addExternalImageLoader(loader);
    // The driver took its own reference when the loader was added; this one came from new.
    loader->drop();
    return true;
}

}  // namespace VokD3D
