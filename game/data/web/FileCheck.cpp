/*
 * Takes a file's facts and folds a sample of its bytes into a CRC-32. Stat has to succeed first,
 * because ComputeCrc opens the path and relies on the size that Stat stored. The CRC register and
 * the position stay in the object between calls, so a cancelled run can be carried on later.
 * SampledFileCrc runs both steps on a new object and turns the outcome into text or a reason.
 */
#include "game/data/web/FileCheck.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "platform/FileTree.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {
// A multiple of 4, so a full block ends on a group boundary and the next block begins with a
// sampled byte.
constexpr size_t kBlock = 16384;

std::string Format(const char* format, const std::string& a, int b) {
    char buf[600];
    snprintf(buf, sizeof buf, format, a.c_str(), b);
    return buf;
}
}  // namespace

std::string CFileCheck::ToText(uint32_t crc) {
    char buf[16];
    snprintf(buf, sizeof buf, "%X", crc);
    return buf;
}

bool CFileCheck::Stat(const char* path) {
    if (!path || !*path) return false;
    std::string given = path;
    std::string found = vokplat::ResolveCaseInsensitive(given);
    vokplat::FileFacts facts;
    if (!vokplat::StatPath(found, facts) || facts.isDirectory) return false;
    // The folder part as given, the name as the file system has it.
    size_t cut = given.find_last_of("\\/");
    // For "Data\foo.txt" stored as "Foo.TXT" the path becomes "Data\Foo.TXT".
    size_t foundCut = found.rfind('/');
    std::string name = foundCut == std::string::npos ? found : found.substr(foundCut + 1);
    m_szPath = cut == std::string::npos ? name : given.substr(0, cut + 1) + name;
    m_nSize = facts.size;
    m_bReadOnly = facts.readOnly;
    m_nModifiedMs = facts.modifiedMs;
    m_nAccessedMs = facts.accessedMs;
    m_nChangedMs = facts.changedMs;
    // The CRC register is not reset here, so an object that has already computed needs restart on
    // its next ComputeCrc.
    m_nPos = 0;
    return true;
}

uint32_t CFileCheck::ComputeCrc(uint64_t limit, bool restart, const std::atomic<int>* cancel,
                                std::atomic<uint32_t>* progress) {
    m_szError.clear();
    bool limited = limit != 0;
    // A limit of 5 gives (5 + 3) / 4 * 4 = 8, which keeps the last group whole.
    uint64_t end = (limit + 3) / 4 * 4;
    if (!limited || limit > m_nSize) end = m_nSize;
    if (restart) {
        m_nCrc = 0xFFFFFFFFu;
        m_nPos = 0;
    }
    // An empty file ends here without being opened and yields the untouched register, 0xFFFFFFFF.
    if (m_nPos >= end) return m_nCrc;

    std::string path = vokplat::NormalizeSlashes(m_szPath);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        m_szError = Format("CreateFile() failed：文件[%s] 错误码[%d]", m_szPath, errno);
        return m_nCrc;
    }
    std::vector<unsigned char> block(kBlock);
    std::vector<unsigned char> sampled(kBlock / 4 + 1);
    bool readFailed = false;
    if (fseek(f, long(m_nPos), SEEK_SET) != 0) readFailed = true;
    while (!readFailed && m_nPos < end && !(cancel && cancel->load() != 0)) {
        size_t want = size_t(std::min<uint64_t>(kBlock, end - m_nPos));
        size_t got = fread(block.data(), 1, want, f);
        if (got == 0) {
            if (ferror(f)) readFailed = true;
            break;
        }
        size_t n = 0;
        // Ten bytes read give the samples at offsets 0, 4 and 8.
        for (size_t i = 0; i < got; i += 4) sampled[n++] = block[i];
        // zlib keeps the finished value; the register is its complement.
        m_nCrc = ~uint32_t(crc32(~m_nCrc, sampled.data(), uInt(n)));
        if (progress) progress->fetch_add(uint32_t(got));
        m_nPos += got;
    }
    fclose(f);
    if (readFailed) m_szError = Format("ReadFile() failed：文件[%s] 错误码[%d]", m_szPath, errno);
    else if (!limited && m_nPos < m_nSize && !(cancel && cancel->load() != 0))
        m_szError = Format("ReadFile() failed：文件[%s] 错误码[%d]", m_szPath, 0);  // shorter than it was
    // A cancelled whole-file run skips this complement and returns the raw register, which a later
    // call without restart needs to continue from m_nPos.
    if (m_nPos >= m_nSize || limited) {
        m_nCrc = ~m_nCrc;
        return m_nCrc;
    }
    return m_nCrc;
}

bool SampledFileCrc(const std::string& path, std::string& text, std::string* error) {
    CFileCheck check;
    if (!check.Stat(path.c_str())) {
        if (error) *error = "not found";
        return false;
    }
    uint32_t crc = check.ComputeCrc(0, false);
    if (check.Failed()) {
        if (error) *error = check.GetError();
        return false;
    }
    text = CFileCheck::ToText(crc);
    return true;
}

}  // namespace VokD3D
