#include "engine/foundation/driver_irr/internal/ImageGateLoader.h"

#include <irrlicht.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/driver_irr/internal/DdsImage.h"
#include "engine/foundation/driver_irr/internal/DdsImageLoader.h"
#include "engine/foundation/driver_irr/internal/ImageGate.h"
#include "engine/foundation/driver_irr/internal/IrrMediaInternal.h"

using namespace irr;

namespace VokD3D {

namespace {

// Texture files above this are refused before they are read.
constexpr long kMaxTextureFileBytes = 256L * 1024 * 1024;
// What is read of a file before its header decides whether to read on.
constexpr long kHeadBytes = 256L * 1024;

// A read file the gate can empty: once refused it has no bytes (reads fill
// the caller's buffer with zeros, as the library's loaders do not all look
// at what a read returns) and a name no image loader claims.
class CGatedFile : public io::IReadFile {
public:
    explicit CGatedFile(const io::path& name) : m_name(name), m_refusedName(name + ".refused") {}

    s32 read(void* buffer, u32 sizeToRead) final {
        if (!buffer) return 0;
        if (m_refused) {
            std::memset(buffer, 0, sizeToRead);
            return 0;
        }
        return Read(buffer, sizeToRead);
    }
    bool seek(long finalPos, bool relativeMovement) final {
        if (m_refused) return finalPos == 0 && !relativeMovement;
        return Seek(finalPos, relativeMovement);
    }
    long getSize() const final { return m_refused ? 0 : Size(); }
    long getPos() const final { return m_refused ? 0 : Pos(); }
    const io::path& getFileName() const final { return m_refused ? m_refusedName : m_name; }

    void Refuse() { m_refused = true; }
    bool Refused() const { return m_refused; }

protected:
    virtual s32 Read(void* buffer, u32 sizeToRead) = 0;
    virtual bool Seek(long finalPos, bool relativeMovement) = 0;
    virtual long Size() const = 0;
    virtual long Pos() const = 0;

private:
    io::path m_name;
    io::path m_refusedName;
    bool m_refused = false;
};

// Over a caller's bytes (which stay the caller's); every position outside
// them is refused: the library's own memory file accepts a seek before its
// start, and its image loaders seek to "size minus footer" on files shorter
// than the footer.
class CGatedMemoryFile final : public CGatedFile {
public:
    CGatedMemoryFile(const void* data, long size, const io::path& name)
        : CGatedFile(name), m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

protected:
    s32 Read(void* buffer, u32 sizeToRead) override {
        if (m_pos < 0 || m_pos >= m_size) return 0;
        const long amount = std::min<long>(static_cast<long>(sizeToRead), m_size - m_pos);
        std::memcpy(buffer, m_data + m_pos, static_cast<size_t>(amount));
        m_pos += amount;
        return static_cast<s32>(amount);
    }
    bool Seek(long finalPos, bool relativeMovement) override {
        const long target = relativeMovement ? m_pos + finalPos : finalPos;
        if (target < 0 || target > m_size) return false;
        m_pos = target;
        return true;
    }
    long Size() const override { return m_size; }
    long Pos() const override { return m_pos; }

private:
    const uint8_t* m_data;
    long m_size;
    long m_pos = 0;
};

// A file on disk, opened for the library by our archive.
class CGatedDiskFile final : public CGatedFile {
public:
    CGatedDiskFile(std::FILE* file, long size, const io::path& name) : CGatedFile(name), m_file(file), m_size(size) {}
    ~CGatedDiskFile() override { std::fclose(m_file); }

protected:
    s32 Read(void* buffer, u32 sizeToRead) override {
        return static_cast<s32>(std::fread(buffer, 1, sizeToRead, m_file));
    }
    bool Seek(long finalPos, bool relativeMovement) override {
        const long target = relativeMovement ? Pos() + finalPos : finalPos;
        if (target < 0 || target > m_size) return false;
        return std::fseek(m_file, target, SEEK_SET) == 0;
    }
    long Size() const override { return m_size; }
    long Pos() const override { return std::ftell(m_file); }

private:
    std::FILE* m_file;
    long m_size;
};

// Answers every regular file on disk the library opens by name with a
// gated file; the library opens what we do not answer itself.
class CGateArchive final : public io::IFileArchive {
public:
    explicit CGateArchive(io::IFileSystem* fs) : m_fs(fs), m_list(fs->createEmptyFileList("", true, true)) {}
    ~CGateArchive() override {
        if (m_list) m_list->drop();
    }

    io::IReadFile* createAndOpenFile(const io::path& filename) override {
        if (filename.empty()) return nullptr;
        // The name the library's own disk file would carry, which its
        // texture cache goes by.
        const io::path absolute = m_fs->getAbsolutePath(filename);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(absolute.c_str(), ec)) return nullptr;
        std::FILE* file = std::fopen(absolute.c_str(), "rb");
        if (!file) return nullptr;
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            return nullptr;
        }
        return new CGatedDiskFile(file, size, absolute);
    }
    io::IReadFile* createAndOpenFile(u32) override { return nullptr; }
    const io::IFileList* getFileList() const override { return m_list; }

private:
    // The file system owns the archive.
    io::IFileSystem* m_fs;
    io::IFileList* m_list;
};

void LogRefusal(const io::path& name, const char* why) {
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "texture %s refused: %s", name.c_str(), why);
}

bool ReadAt(io::IReadFile* file, long from, uint8_t* out, long count) {
    if (count == 0) return true;
    return file->seek(from) && file->read(out, static_cast<u32>(count)) == static_cast<s32>(count);
}

// Holds a reservation of decode bytes until it goes.
class CReservation {
public:
    CReservation() = default;
    ~CReservation() {
        if (m_bytes) ReleaseDecodeBytes(m_bytes);
    }
    CReservation(const CReservation&) = delete;
    CReservation& operator=(const CReservation&) = delete;
    bool Take(uint64_t bytes) {
        if (!ReserveDecodeBytes(bytes)) return false;
        m_bytes = bytes;
        return true;
    }
    bool Held() const { return m_bytes != 0; }

private:
    uint64_t m_bytes = 0;
};

class CGateImageLoader final : public video::IImageLoader {
public:
    explicit CGateImageLoader(video::IVideoDriver* video) : m_video(video) {}

    bool isALoadableFileExtension(const io::path&) const override { return true; }
    bool isALoadableFileFormat(io::IReadFile* file) const override {
        auto* gated = dynamic_cast<CGatedFile*>(file);
        return file && !(gated && gated->Refused());
    }

    video::IImage* loadImage(io::IReadFile* file) const override {
        if (!file) return nullptr;
        auto* gated = dynamic_cast<CGatedFile*>(file);
        if (gated && gated->Refused()) return nullptr;
        video::IImage* image = Load(file);
        if (!image && gated) gated->Refuse();
        return image;
    }

    bool IsFor(const video::IVideoDriver* video) const { return video == m_video; }

private:
    video::IImage* Load(io::IReadFile* file) const {
        const io::path name = file->getFileName();
        const long size = file->getSize();
        if (size <= 0 || size > kMaxTextureFileBytes) {
            LogRefusal(name, size <= 0 ? "empty file" : "file larger than 256 MB");
            return nullptr;
        }
        // The header first: a small file may claim a huge image, and a huge
        // file need not be read to be refused.
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min(size, kHeadBytes)));
        if (!ReadAt(file, 0, bytes.data(), static_cast<long>(bytes.size()))) {
            LogRefusal(name, "file unreadable");
            return nullptr;
        }
        uint64_t pixels = 0;
        if (ImageFilePixels(name.c_str(), bytes.data(), bytes.size(), pixels) &&
            pixels > GetTextureBudget().maxPixels) {
            LogRefusal(name, "image larger than the texture budget");
            return nullptr;
        }
        // A DDS is read no further than its top level.
        long wanted = size;
        if (core::hasFileExtension(name, "dds")) {
            SDdsHeader header;
            std::string why;
            if (!ReadDdsHeader(bytes.data(), bytes.size(), header, &why)) {
                LogRefusal(name, why.c_str());
                return nullptr;
            }
            wanted = static_cast<long>(std::min<uint64_t>(size, header.dataOffset + header.dataBytes));
        }
        CReservation reservation;
        if (!Reserve(reservation, name, bytes, static_cast<uint64_t>(wanted))) return nullptr;
        const long head = static_cast<long>(bytes.size());
        if (wanted > head) {
            bytes.resize(static_cast<size_t>(wanted));
            if (!ReadAt(file, head, bytes.data() + head, wanted - head)) {
                LogRefusal(name, "file unreadable");
                return nullptr;
            }
        } else {
            bytes.resize(static_cast<size_t>(wanted));
        }
        if (!reservation.Held() && !Reserve(reservation, name, bytes, static_cast<uint64_t>(wanted))) return nullptr;
        std::string why;
        if (!CheckImageFile(name.c_str(), bytes.data(), bytes.size(), &why)) {
            LogRefusal(name, why.c_str());
            return nullptr;
        }
        if (!reservation.Held()) {
            LogRefusal(name, "image header unreadable");
            return nullptr;
        }
        // The library's JPEG source neither bounds the marker segments it
        // skips nor ends the data with an end-of-image marker, so a damaged
        // file makes libjpeg read past it. Behind the file come more
        // end-of-image markers than the longest segment can skip: every read
        // stays inside, and the decoder stops at the first marker it meets.
        if (core::hasFileExtension(name, "jpg", "jpeg")) {
            constexpr size_t kPadding = 65536 + 4;
            bytes.reserve(bytes.size() + kPadding);
            for (size_t i = 0; i < kPadding; i += 2) bytes.insert(bytes.end(), {0xFF, 0xD9});
        }
        return Decode(name, bytes);
    }

    // Reserves what the decode will hold once the bytes read tell it (a
    // JPEG whose frame lies beyond the head only after the whole file is
    // read); true without a reservation while they do not.
    static bool Reserve(CReservation& reservation, const io::path& name, const std::vector<uint8_t>& bytes,
                        uint64_t fileBytes) {
        const uint64_t need = DecodeBytes(name.c_str(), bytes.data(), bytes.size(), fileBytes);
        if (need == 0) return true;
        if (!reservation.Take(need)) {
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D,
                            "texture %s refused: %llu bytes to decode exceed the texture budget", name.c_str(),
                            static_cast<unsigned long long>(need));
            return false;
        }
        return true;
    }

    // Through the library's loaders for the extension (ours for DDS), newest
    // first as the library tries them, over the checked bytes.
    video::IImage* Decode(const io::path& name, const std::vector<uint8_t>& bytes) const {
        io::IReadFile* copy = CreateBoundedMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), name);
        if (!copy) return nullptr;
        video::IImage* image = nullptr;
        for (u32 i = m_video->getImageLoaderCount(); i-- > 0 && !image;) {
            video::IImageLoader* loader = m_video->getImageLoader(i);
            if (!loader || loader == this || !loader->isALoadableFileExtension(name)) continue;
            copy->seek(0);
            image = loader->loadImage(copy);
        }
        copy->drop();
        return image;
    }

    // The video driver owns the loader, so the loader does not hold it.
    video::IVideoDriver* m_video;
};

}  // namespace

io::IReadFile* CreateBoundedMemoryReadFile(const void* data, long size, const io::path& name) {
    if (!data || size < 0) return nullptr;
    return new CGatedMemoryFile(data, size, name);
}

bool InstallImageGate(IrrlichtDevice* device) {
    video::IVideoDriver* video = device ? device->getVideoDriver() : nullptr;
    io::IFileSystem* fs = device ? device->getFileSystem() : nullptr;
    if (!video || !fs) return false;
    bool haveLoader = false;
    for (u32 i = 0; i < video->getImageLoaderCount() && !haveLoader; ++i) {
        auto* loader = dynamic_cast<CGateImageLoader*>(video->getImageLoader(i));
        haveLoader = loader && loader->IsFor(video);
    }
    if (!haveLoader) {
        // Behind the gate, which hands it the checked bytes.
        InstallDdsImageLoader(video);
        auto* loader = new CGateImageLoader(video);
        video->addExternalImageLoader(loader);
        loader->drop();
    }
    bool haveArchive = false;
    for (u32 i = 0; i < fs->getFileArchiveCount() && !haveArchive; ++i)
        haveArchive = dynamic_cast<CGateArchive*>(fs->getFileArchive(i)) != nullptr;
    if (!haveArchive) {
        auto* archive = new CGateArchive(fs);
        // The file system drops its archives when it goes, but this version
        // of the library does not grab one added this way: ours is handed
        // over unless the library took a reference of its own.
        if (!fs->addFileArchive(archive) || archive->getReferenceCount() > 1) archive->drop();
    }
    return true;
}

}  // namespace VokD3D
