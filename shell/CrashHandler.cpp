/*
 * Turns a fatal fault, or a direct call of OnException, into a text log and a binary dump, then
 * starts a separate program that deals with them. Install copies what the report needs (paths,
 * program name, mail settings, UTC offset) into fixed buffers beforehand, then hooks the fault
 * signals. A fault runs from OnFault through OnException to WriteReportFiles and
 * StartReportProgram. WriteReportFiles reads the memory map first, because the stack dump, the
 * module list and the address checks all look addresses up in that one table. The file-scope
 * buffers have no lock; OnException's once flag keeps a second fault out of them.
 */
#include "shell/CrashHandler.h"

#include <atomic>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

using vokplat::FaultInfo;

// ---- fixed storage for the report ----------------------------------------
// The report runs at most once per process; everything it needs lives here
// so nothing is allocated at the fault.
std::atomic<bool> g_once{true};
// The handler OnFault forwards to. Install sets it before hooking the signals, and Uninstall
// clears it only while it still points at the handler being removed.
CrashHandler* g_handler = nullptr;
// May be null. It runs before the report files are written, so files it adds with AddFile join the
// same report.
CrashCallback g_callback = nullptr;

// 2,097,152 bytes. The buffers have one byte more for the terminator that ReadMemoryMap puts after
// the text.
constexpr size_t kMapsCapacity = 2u << 20;
char g_maps[kMapsCapacity + 1];
size_t g_mapsSize = 0;

// One line of /proc/self/maps. The range is half open: end is the first address past the mapping.
// offset is where the mapping begins in its file.
struct Region {
    uint64_t start, end, offset;
    bool readable;
    const char* path;  // inside g_mapsCopy, NUL-terminated; "" when anonymous
};
// Lines of the map beyond this many are not parsed, so addresses in them count as unmapped.
constexpr int kMaxRegions = 16384;
Region g_regions[kMaxRegions];
int g_regionCount = 0;
// The parser overwrites newlines with NULs here, which leaves g_maps intact for the dump. Region
// paths point into this buffer, so it must not change while the table is in use.
char g_mapsCopy[kMapsCapacity + 1];
// WriteMemory reads two /proc files into this one after the other, so values must be taken out
// before the next read.
char g_scratch[4096];
// Seconds added to UTC to get local time, fixed at Install so that no time zone lookup is needed
// at the fault.
long g_utcOffset = 0;

// ---- text without the C library's formatting ------------------------------
size_t CopyText(char* dst, size_t cap, const char* src) {
    size_t n = 0;
    if (cap == 0) return 0;
    // Stops one short of cap so the terminator fits: with cap 4, "abcdef" becomes "abc" and 3 is
    // returned. A null src gives an empty string.
    while (src && src[n] && n + 1 < cap) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    return n;
}

void AppendText(char* dst, size_t cap, const char* src) {
    // The search for the end is bounded by cap, so a buffer without a terminator gives n == cap
    // and is left alone. Text that does not fit is cut.
    size_t n = strnlen(dst, cap);
    if (n < cap) CopyText(dst + n, cap - n, src);
}

// Reads memory the program owns but the address checker may have marked
// (the red zones between stack variables): byte by byte, unchecked, and not
// through memcpy, which the checker intercepts.
__attribute__((no_sanitize("address"), noinline)) void CopyRaw(void* dst, uint64_t src, size_t n) {
    auto* d = static_cast<unsigned char*>(dst);
    // volatile forces each byte to be read as written, which keeps the compiler from turning the
    // loop back into a memcpy call.
    auto* s = reinterpret_cast<const volatile unsigned char*>(src);
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

// Buffered writer over a file descriptor: pending text above 7,168 bytes is
// written out before more is added.
class SafeWriter {
public:
    explicit SafeWriter(int fd) : m_fd(fd) {}
    ~SafeWriter() { Flush(); }
    void Put(const void* data, size_t n) {
        // With a negative descriptor everything put is dropped, so callers need no check of their
        // own.
        if (m_fd < 0) return;
        if (m_len > 7168 || m_len + n > sizeof m_buf) Flush();
        // A block larger than the whole buffer, such as a long memory map, goes straight out. The
        // flush above has already emptied the buffer, so the order of bytes in the file holds.
        if (n > sizeof m_buf) {
            vokplat::SafeWrite(m_fd, data, n);
            return;
        }
        memcpy(m_buf + m_len, data, n);
        m_len += n;
    }
    void Str(const char* s) { Put(s, strlen(s)); }
    // Memory of the process, copied through the buffer unchecked.
    void PutRaw(uint64_t address, uint64_t n) {
        // Put copies with memcpy, which must not touch the source memory, so each part first
        // passes through this local chunk by CopyRaw.
        char chunk[4096];
        while (n > 0) {
            size_t part = n < sizeof chunk ? static_cast<size_t>(n) : sizeof chunk;
            CopyRaw(chunk, address, part);
            Put(chunk, part);
            address += part;
            n -= part;
        }
    }
    void Ch(char c) { Put(&c, 1); }
    // Digits are produced last to first into tmp and then written backwards. width is a minimum;
    // left alignment pads with spaces whatever pad says.
    void Dec(int64_t v, int width = 0, char pad = ' ', bool left = false) {
        char tmp[24];
        int n = 0;
        // Negating the smallest int64_t would overflow, so one is added before the negation and
        // again after it as unsigned: -5 becomes -(-4) = 4, then 5.
        uint64_t u = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
        do {
            tmp[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) tmp[n++] = '-';
        if (!left)
            for (int i = n; i < width; ++i) Ch(pad);
        while (n) Ch(tmp[--n]);
        if (left)
            for (int i = n; i < width; ++i) Ch(' ');
    }
    // width is a minimum padded with zeros, not a limit: width 4 prints 0x1f as 001f, but 0x12345
    // as 12345.
    void Hex(uint64_t v, int width) {
        char tmp[16];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v && n < 16);
        for (int i = n; i < width; ++i) Ch('0');
        while (n) Ch(tmp[--n]);
    }
    void Flush() {
        if (m_fd >= 0 && m_len) vokplat::SafeWrite(m_fd, m_buf, m_len);
        m_len = 0;
    }

private:
    int m_fd;
    char m_buf[8192];
    size_t m_len = 0;
};

// ---- the memory map -------------------------------------------------------
bool ParseHex(const char*& p, uint64_t& v) {
    v = 0;
    const char* start = p;
    for (;; ++p) {
        char c = *p;
        // Only lower-case digits count, the form the kernel prints in /proc/self/maps.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) break;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    // False when no digit stood at p; p is then unmoved. Otherwise p rests on the first character
    // after the number, where the caller checks the separator.
    return p != start;
}

void ReadMemoryMap() {
    g_regionCount = 0;
    long n = vokplat::SafeReadFile("/proc/self/maps", g_maps, kMapsCapacity);
    // A failed read leaves an empty text and so an empty table. Every lookup then fails, and the
    // report goes on with an unknown module and no stack.
    g_mapsSize = n > 0 ? static_cast<size_t>(n) : 0;
    g_maps[g_mapsSize] = 0;
    // The extra byte carries the terminator along, which ends the loop below.
    memcpy(g_mapsCopy, g_maps, g_mapsSize + 1);
    char* line = g_mapsCopy;
    while (*line && g_regionCount < kMaxRegions) {
        char* end = strchr(line, '\n');
        if (end) *end = 0;
        const char* p = line;
        Region r{};
        uint64_t inode = 0;
        // The line "1000-3000 r-xp 00000200 08:01 42   /lib/a.so" gives start 0x1000, end 0x3000,
        // readable, offset 0x200 and path /lib/a.so. A line that does not begin with such a range
        // is skipped.
        if (ParseHex(p, r.start) && *p++ == '-' && ParseHex(p, r.end) && *p++ == ' ') {
            r.readable = p[0] == 'r';
            while (*p && *p != ' ') ++p;
            ++p;
            ParseHex(p, r.offset);
            ++p;
            while (*p && *p != ' ') ++p;  // device
            ++p;
            while (*p >= '0' && *p <= '9') inode = inode * 10 + static_cast<uint64_t>(*p++ - '0');
            while (*p == ' ') ++p;
            // When the mapping has no name, p stands on the line's terminator and the path is an
            // empty string, never null, so callers can compare it or test path[0] directly.
            r.path = p;
            g_regions[g_regionCount++] = r;
        }
        // The last line may lack a newline; there is nothing after it to step to.
        if (!end) break;
        line = end + 1;
    }
}

// Null means the address is not mapped, or that the map could not be read. The pointer leads into
// g_regions, which the next ReadMemoryMap overwrites.
const Region* RegionOf(uint64_t address) {
    for (int i = 0; i < g_regionCount; ++i)
        if (address >= g_regions[i].start && address < g_regions[i].end) return &g_regions[i];
    return nullptr;
}

// Where a stack dump starts: the stack pointer, or, when it points into the
// guard page of an overflowed stack, the stack mapped just above it.
uint64_t StackStart(uint64_t sp) {
    // A mapped stack pointer is used as it is, even when its region is not readable; the callers
    // check that themselves.
    const Region* r = RegionOf(sp);
    if (r) return sp;
    const Region* above = nullptr;
    // Takes the lowest region that starts above sp and at most 1 MiB away. With regions at sp +
    // 0x1000 and sp + 0x5000, the first one wins.
    for (int i = 0; i < g_regionCount; ++i)
        if (g_regions[i].start > sp && g_regions[i].start - sp <= 1u << 20 &&
            (!above || g_regions[i].start < above->start))
            above = &g_regions[i];
    // With nothing near enough sp comes back unmapped, and WriteStack and PutMemory both handle
    // that.
    return above ? above->start : sp;
}

bool Readable(uint64_t address, size_t n) {
    // The whole range must lie in a single region. In a region ending at 0x2000, 8 bytes at 0x1ffc
    // would reach 0x2004, so the answer is false, even if another mapping follows directly.
    const Region* r = RegionOf(address);
    return r && r->readable && address + n <= r->end;
}

// The address of `ip` inside its module as the module's own headers number
// it, which is what addr2line takes. A linker may place a segment at another
// address than its place in the file (mold and lld leave a page between
// them), so the file offset alone names the wrong code; the program headers,
// mapped with the file's first page, give each segment's address. Anything
// unreadable or strange leaves the file offset, as before.
uint64_t ModuleAddress(const Region& module, uint64_t ip) {
    // For a mapping that starts at 0x401000 with file offset 0x1000, an ip of 0x401234 gives
    // 0x1234. This is also the answer wherever the headers cannot be used.
    const uint64_t fileOffset = ip - module.start + module.offset;
    const Region* head = nullptr;
    // The ELF header sits at the start of the file, so the mapping with offset 0 and the same path
    // holds it, whichever mapping ip lies in.
    for (int i = 0; i < g_regionCount && !head; ++i)
        if (g_regions[i].offset == 0 && strcmp(g_regions[i].path, module.path) == 0) head = &g_regions[i];
    unsigned char eh[64];
    if (!head || !Readable(head->start, sizeof eh)) return fileOffset;
    // The header is copied out first, so the cursor parses a local array and stays inside its 64
    // bytes.
    CopyRaw(eh, head->start, sizeof eh);
    // A 64-bit little-endian ELF file.
    if (eh[0] != 0x7f || eh[1] != 'E' || eh[2] != 'L' || eh[3] != 'F' || eh[4] != 2 || eh[5] != 1) return fileOffset;
    uint64_t phoff = 0;
    uint16_t phentsize = 0, phnum = 0;
    ByteCursor header(eh, sizeof eh);
    // In a 64-bit ELF header the program header table's offset is at byte 32, the size of one
    // entry at 54 and their number right after it at 56.
    if (!header.Seek(32) || !header.ReadU64(phoff) || !header.Seek(54) || !header.ReadU16(phentsize) ||
        !header.ReadU16(phnum))
        return fileOffset;
    // A 64-bit program header takes 56 bytes; smaller entries would overlap the fields read below.
    // The table must also begin inside the mapping that holds the header.
    if (phentsize < 56 || phoff > head->end - head->start) return fileOffset;
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t at = head->start + phoff + i * phentsize;
        unsigned char ph[56];
        // Checked for each entry, since a large count or entry size could lead past what is
        // mapped.
        if (!Readable(at, sizeof ph)) break;
        CopyRaw(ph, at, sizeof ph);
        uint32_t type = 0;
        uint64_t offset = 0, vaddr = 0, filesz = 0;
        ByteCursor entry(ph, sizeof ph);
        // Of each entry: type at byte 0, file offset at 8, virtual address at 16 and size in the
        // file at 32.
        if (!entry.ReadU32(type) || !entry.Seek(8) || !entry.ReadU64(offset) || !entry.ReadU64(vaddr) ||
            !entry.Seek(32) || !entry.ReadU64(filesz))
            break;
        // Type 1 is a loadable segment. With offset 0x1000, address 0x2000 and file size 0x500,
        // file offset 0x1234 becomes 0x2234. The >= test comes first so that the unsigned
        // subtraction cannot wrap.
        if (type == 1 && fileOffset >= offset && fileOffset - offset < filesz) return fileOffset - offset + vaddr;
    }
    return fileOffset;
}

// Points into path rather than copying. A path without a slash is returned whole.
const char* BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// ---- what happened --------------------------------------------------------
struct ExceptionName {
    uint32_t code;
    const char* name;
};
// Windows exception codes, into which CodeOf translates signals. Each name carries its article
// because the log sets it straight after "caused".
constexpr ExceptionName kNames[] = {
    {0x40010005, "a Control-C"},
    {0x40010008, "a Control-Break"},
    {0x80000002, "a Datatype Misalignment"},
    {0x80000003, "a Breakpoint"},
    {0xC0000005, "an Access Violation"},
    {0xC0000006, "an In Page Error"},
    {0xC0000017, "a No Memory"},
    {0xC000001D, "an Illegal Instruction"},
    {0xC0000025, "a Noncontinuable Exception"},
    {0xC0000026, "an Invalid Disposition"},
    {0xC000008C, "a Array Bounds Exceeded"},
    {0xC000008D, "a Float Denormal Operand"},
    {0xC000008E, "a Float Divide by Zero"},
    {0xC000008F, "a Float Inexact Result"},
    {0xC0000090, "a Float Invalid Operation"},
    {0xC0000091, "a Float Overflow"},
    {0xC0000092, "a Float Stack Check"},
    {0xC0000093, "a Float Underflow"},
    {0xC0000094, "an Integer Divide by Zero"},
    {0xC0000095, "an Integer Overflow"},
    {0xC0000096, "a Privileged Instruction"},
    {0xC00000FD, "a Stack Overflow"},
    {0xC0000142, "a DLL Initialization Failed"},
    {0xE06D7363, "a Microsoft C++ Exception"},
    // abort(): the process ended itself.
    {0x40000015, "an Abort"},
};

// Gives text for every code, including the 0 that CodeOf returns for a signal it does not list.
const char* NameOf(uint32_t code) {
    for (const auto& n : kNames)
        if (n.code == code) return n.name;
    return "an Unknown exception type";
}

bool IsStackOverflow(const FaultInfo& info) {
    // A signal sent by a process has no faulting address, and without a context there is no stack
    // pointer to compare with.
    if (info.signal != vokplat::FAULT_SIGSEGV || !info.hasContext || info.userSent) return false;
    // With a stack pointer of 0x7f0000100000, fault addresses from 0x7f00000f0000 to
    // 0x7f0000101000 count. The 65536 is added to the address, not taken from sp, so a small sp
    // cannot wrap below zero.
    uint64_t sp = info.regs[vokplat::FREG_RSP];
    // The fault lies just beyond the stack pointer: the guard page below a
    // stack that has run out.
    return info.address + 65536 >= sp && info.address <= sp + 4096;
}

uint32_t CodeOf(const FaultInfo& info) {
    int kind = 0;
    switch (info.signal) {
    case vokplat::FAULT_SIGSEGV: return IsStackOverflow(info) ? 0xC00000FD : 0xC0000005;
    case vokplat::FAULT_SIGBUS: return info.code == 1 /* BUS_ADRALN */ ? 0x80000002 : 0xC0000006;
    case vokplat::FAULT_SIGFPE:
        // Integer division is ruled out first, since it raises the same signal as the
        // floating-point faults.
        if (vokplat::IsIntegerDivideByZero(info)) return 0xC0000094;
        if (vokplat::IsFloatFault(info, &kind)) {
            // Indexed by the kind IsFloatFault stored, which must be 0 to 5: 1 divide by zero, 2
            // overflow, 3 underflow, 4 inexact result, 5 invalid operation. A new kind needs an
            // entry here.
            static const uint32_t kFloat[] = {0, 0xC000008E, 0xC0000091, 0xC0000093, 0xC000008F, 0xC0000090};
            return kFloat[kind];
        }
        return info.code == 2 /* FPE_INTOVF */ ? 0xC0000095 : 0xC0000094;
    case vokplat::FAULT_SIGILL: return info.code == 5 /* ILL_PRVOPC */ ? 0xC0000096 : 0xC000001D;
    case vokplat::FAULT_SIGABRT: return 0x40000015;
    case vokplat::FAULT_SIGTRAP: return 0x80000003;
    default: return 0;
    }
}

// Bit 1 of the x86 page fault error code is set when the access was a write. The answer is also
// false when there is no context.
bool IsWrite(const FaultInfo& info) { return info.hasContext && (info.regs[vokplat::FREG_ERR] & 2) != 0; }

// Civil date of a count of days since 1970-01-01.
void CivilDate(int64_t days, int& y, int& m, int& d) {
    // Moves day 0 to 1 March of year 0, so the leap day ends each year. Day 0 of 1970 becomes
    // 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, month 10 counted
    // from March, which is 1 January 1970.
    days += 719468;
    // An era is 400 years, 146097 days. The adjustment rounds negative counts down, where plain
    // division would round toward zero.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t doe = days - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they get one year more.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

struct LocalStamp {
    int year, month, day, hour, minute, second;
};

LocalStamp LocalTimeOf(int64_t t, long offset) {
    t += offset;
    // Rounds down for times before 1970: t = -1 gives day -1, and the seconds below come to 86399,
    // which is 23:59:59.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t secs = t - days * 86400;
    LocalStamp s{};
    CivilDate(days, s.year, s.month, s.day);
    s.hour = static_cast<int>(secs / 3600);
    s.minute = static_cast<int>(secs / 60 % 60);
    s.second = static_cast<int>(secs % 60);
    return s;
}

void WriteStamp(SafeWriter& w, const LocalStamp& s) {
    // month/day/year hh:mm:ss, seconds in steps of two as the log always had
    w.Dec(s.month);
    w.Ch('/');
    w.Dec(s.day);
    w.Ch('/');
    w.Dec(s.year);
    w.Ch(' ');
    w.Dec(s.hour, 2, '0');
    w.Ch(':');
    w.Dec(s.minute, 2, '0');
    w.Ch(':');
    // An odd second rounds down: 37 prints as 36.
    w.Dec(s.second / 2 * 2, 2, '0');
}

// Numbers from /proc text: the value after a "Key:" label, in kB.
int64_t ProcValue(const char* text, const char* key) {
    const char* p = strstr(text, key);
    // -1 tells a missing key from a real zero; the callers turn it into 0 where they print.
    if (!p) return -1;
    p += strlen(key);
    while (*p == ' ' || *p == '\t') ++p;
    // Reading stops at the first character that is no digit: "VmSize:    2048 kB" gives 2048.
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return v;
}

void WriteMemory(SafeWriter& w) {
    long n = vokplat::SafeReadFile("/proc/meminfo", g_scratch, sizeof g_scratch - 1);
    g_scratch[n > 0 ? n : 0] = 0;
    // All four values must be taken before the next read replaces the text in g_scratch.
    int64_t total = ProcValue(g_scratch, "MemTotal:"), avail = ProcValue(g_scratch, "MemAvailable:");
    int64_t swapTotal = ProcValue(g_scratch, "SwapTotal:"), swapFree = ProcValue(g_scratch, "SwapFree:");
    n = vokplat::SafeReadFile("/proc/self/status", g_scratch, sizeof g_scratch - 1);
    g_scratch[n > 0 ? n : 0] = 0;
    int64_t vm = ProcValue(g_scratch, "VmSize:");
    // Rounds up, so 1025 kB counts as 2 MB, and a missing value (-1) shows as 0.
    auto mb = [](int64_t kb) { return kb < 0 ? 0 : (kb + 1023) / 1024; };
    const int64_t userSpaceMb = int64_t(1) << 27;  // 128 TB of a 47-bit user space
    // With a total of 1000 and 250 available this is 75. The test of total also prevents a
    // division by zero.
    int64_t used = total > 0 && avail >= 0 ? (total - avail) * 100 / total : 0;
    w.Dec(used);
    w.Str("% memory in use.\r\n");
    const struct {
        const char* label;
        int64_t value;
    } lines[] = {
        {" MBytes physical memory.\r\n", mb(total)},
        {" MBytes physical memory free.\r\n", mb(avail)},
        {" MBytes paging file.\r\n", mb(swapTotal)},
        {" MBytes paging file free.\r\n", mb(swapFree)},
        {" MBytes user address space.\r\n", userSpaceMb},
        {" MBytes user address space free.\r\n", userSpaceMb - mb(vm)},
    };
    for (const auto& l : lines) {
        w.Dec(l.value);
        w.Str(l.label);
    }
}

void WriteRegisters(SafeWriter& w, const FaultInfo& info) {
    using namespace vokplat;
    // Each row prints as one line of three registers. A reg of -1 marks the code segment, which
    // has no slot of its own.
    const struct {
        const char* label;
        int reg;
    } rows[][3] = {
        {{"RDI:    0x", FREG_RDI}, {"  RSI: 0x", FREG_RSI}, {"  RAX:   0x", FREG_RAX}},
        {{"RBX:    0x", FREG_RBX}, {"  RCX: 0x", FREG_RCX}, {"  RDX:   0x", FREG_RDX}},
        {{"R8:     0x", FREG_R8}, {"  R9:  0x", FREG_R9}, {"  R10:   0x", FREG_R10}},
        {{"R11:    0x", FREG_R11}, {"  R12: 0x", FREG_R12}, {"  R13:   0x", FREG_R13}},
        {{"R14:    0x", FREG_R14}, {"  R15: 0x", FREG_R15}, {"  Err:   0x", FREG_ERR}},
        {{"RIP:    0x", FREG_RIP}, {"  RBP: 0x", FREG_RBP}, {"  SegCs: 0x", -1}},
        {{"EFlags: 0x", FREG_EFL}, {"  RSP: 0x", FREG_RSP}, {"  Trap:  0x", FREG_TRAPNO}},
    };
    for (const auto& row : rows) {
        for (const auto& cell : row) {
            w.Str(cell.label);
            // CS is the low 16 bits of the slot that packs the segment registers together.
            uint64_t v = cell.reg >= 0 ? info.regs[cell.reg] : (info.regs[FREG_CSGSFS] & 0xFFFF);
            w.Hex(v, 16);
        }
        w.Str("\r\n");
    }
}

void WriteStack(SafeWriter& w, uint64_t sp) {
    sp = StackStart(sp);
    const Region* r = RegionOf(sp);
    if (!r || !r->readable) {
        w.Str("Exception encountered during stack dump.\r\n");
        return;
    }
    // At most 3072 words, or 24,576 bytes in 768 lines, cut off where the region ends so that
    // nothing unmapped is read.
    uint64_t end = sp + 3072 * 8;
    if (end > r->end) end = r->end;
    for (uint64_t line = sp; line < end; line += 32) {
        w.Str("0x");
        w.Hex(line, 16);
        w.Str(": ");
        int words = 0;
        // Only whole words are read; when fewer than 8 bytes remain before the end they are left
        // out.
        for (uint64_t a = line; a < line + 32 && a + 8 <= end; a += 8, ++words) {
            uint64_t v;
            CopyRaw(&v, a, 8);
            w.Hex(v, 16);
            w.Ch(' ');
        }
        // 17 blanks stand for one missing word, 16 digits and a space, so the text column stays
        // aligned on a short last line.
        for (int i = words; i < 4; ++i) w.Str("                 ");
        for (uint64_t a = line; a < line + 8 * static_cast<uint64_t>(words); ++a) {
            unsigned char c;
            CopyRaw(&c, a, 1);
            // Only printable ASCII, 32 to 126, is shown as itself, so stack bytes cannot put
            // control characters into the log.
            w.Ch(c < 32 || c >= 127 ? '.' : static_cast<char>(c));
        }
        w.Str("\r\n");
    }
    w.Str("\r\n");
}

void WriteModules(SafeWriter& w) {
    int number = 0;
    for (int i = 0; i < g_regionCount; ++i) {
        const Region& r = g_regions[i];
        // Keeps mappings that come from files; anonymous memory and names such as [stack] do not
        // start with a slash.
        if (r.path[0] != '/') continue;
        bool seen = false;
        // A module has several mappings, and only the first one prints it. Searching the earlier
        // entries takes the place of a set, which would need memory.
        for (int k = 0; k < i && !seen; ++k) seen = strcmp(g_regions[k].path, r.path) == 0;
        if (seen) continue;
        uint64_t end = r.end;
        // The image size runs from the first mapping's start to the highest end, gaps included:
        // 0x1000-0x2000 and 0x5000-0x6000 give 0x5000.
        for (int k = i + 1; k < g_regionCount; ++k)
            if (strcmp(g_regions[k].path, r.path) == 0 && g_regions[k].end > end) end = g_regions[k].end;
        int64_t size = 0, modified = 0;
        vokplat::SafeFileStat(r.path, size, modified);
        w.Str("Module ");
        w.Dec(++number);
        w.Str("\r\n");
        w.Str(r.path);
        w.Str("\r\nImage Base: 0x");
        w.Hex(r.start, 16);
        w.Str("  Image Size: 0x");
        w.Hex(end - r.start, 8);
        w.Str("\r\nFile Size:  ");
        w.Dec(size, 10, ' ', true);
        w.Str("  File Time:  ");
        WriteStamp(w, LocalTimeOf(modified, g_utcOffset));
        w.Str("\r\n\r\n");
    }
}

// ---- the dump --------------------------------------------------------------
void PutU32(SafeWriter& w, uint32_t v) {
    // Lowest byte first whatever the machine's order: 0x12345678 is written as 78 56 34 12.
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    w.Put(b, 4);
}
void PutU64(SafeWriter& w, uint64_t v) {
    // The low half goes first, which keeps all 8 bytes in little-endian order.
    PutU32(w, static_cast<uint32_t>(v));
    PutU32(w, static_cast<uint32_t>(v >> 32));
}
// Every record starts with these 16 bytes: type, a zero word and the length of what follows. The
// caller must then write exactly length bytes, or the next record would not begin where the length
// says.
void PutRecord(SafeWriter& w, uint32_t type, uint64_t length) {
    PutU32(w, type);
    PutU32(w, 0);
    PutU64(w, length);
}

void PutMemory(SafeWriter& w, uint64_t start, uint64_t end) {
    const Region* r = RegionOf(start);
    // An unmapped or unreadable start or an empty range writes no record at all, so the dump may
    // hold fewer memory records than were asked for.
    if (!r || !r->readable || end <= start) return;
    if (end > r->end) end = r->end;
    // The 8 covers the start address written ahead of the bytes: 0x1000 to 0x1100 gives a length
    // of 264. The end must be cut to the region before this, as the length depends on it.
    PutRecord(w, 4, 8 + (end - start));
    PutU64(w, start);
    w.PutRaw(start, end - start);
}

void WriteDump(int fd, const FaultInfo& info, uint32_t code, const char* executable) {
    // Its destructor flushes on return, so the caller must close fd only after this function has
    // ended.
    SafeWriter w(fd);
    w.Put("VOKDUMP\0", 8);
    PutU32(w, 1);
    PutU32(w, 0);
    // 32 bytes: signal and code 8, address 8, process and thread 8, exception code 4, flags 4. A
    // field added below must change this number.
    PutRecord(w, 1, 32);
    PutU32(w, static_cast<uint32_t>(info.signal));
    PutU32(w, static_cast<uint32_t>(info.code));
    PutU64(w, info.address);
    PutU32(w, static_cast<uint32_t>(info.pid));
    PutU32(w, static_cast<uint32_t>(info.tid));
    PutU32(w, code);
    // Flag bits: 1 a context is present, 2 the access was a write, 4 the signal was sent by a
    // process.
    PutU32(w, (info.hasContext ? 1u : 0u) | (IsWrite(info) ? 2u : 0u) | (info.userSent ? 4u : 0u));
    if (info.hasContext) {
        PutRecord(w, 2, 8 * vokplat::FAULT_REGISTER_COUNT);
        for (uint64_t v : info.regs) PutU64(w, v);
    }
    PutRecord(w, 3, g_mapsSize);
    w.Put(g_maps, g_mapsSize);
    if (info.hasContext) {
        // The same start as in the log, so an overflowed stack is still captured although its
        // pointer lies in the guard page.
        uint64_t sp = StackStart(info.regs[vokplat::FREG_RSP]), ip = info.regs[vokplat::FREG_RIP];
        PutMemory(w, sp, sp + 65536);
        // Inside this block code is the region around ip and hides the parameter of the same name,
        // which has been written already.
        const Region* code = RegionOf(ip);
        if (code) {
            // Up to 256 bytes before ip, but not before the region's start; PutMemory cuts the far
            // end.
            uint64_t from = ip >= code->start + 256 ? ip - 256 : code->start;
            PutMemory(w, from, ip + 256);
        }
    }
    size_t exeLength = strlen(executable);
    PutRecord(w, 5, exeLength);
    w.Put(executable, exeLength);
    // A record of type 0 and length 0 marks the end of the dump.
    PutRecord(w, 0, 0);
}

void OnFault(const FaultInfo& info) {
    CrashHandler* h = g_handler;
    // A forked child is another process: it has no handler of its own.
    if (!h || !h->Installed() || h->Pid() != vokplat::SafeProcessId()) return;
    h->OnException(&info, nullptr);
}

}  // namespace

CrashHandler::CrashHandler() { memset(m_files, 0, sizeof m_files); }

void CrashHandler::RemoveFile(const char* file) {
    // Later entries move down one place, so the order is kept. Stopping at the first match is
    // enough because AddFileEntry never leaves two entries with one path.
    for (int i = 0; i < m_fileCount; ++i) {
        if (strcmp(m_files[i].path, file) == 0) {
            for (int k = i + 1; k < m_fileCount; ++k) m_files[k - 1] = m_files[k];
            --m_fileCount;
            return;
        }
    }
}

void CrashHandler::AddFileEntry(const char* file, const char* description) {
    // The same path again replaces the old entry.
    RemoveFile(file);
    // Checked after the removal, so replacing an entry works even in a full list. A new file
    // beyond the limit is dropped silently.
    if (m_fileCount >= kMaxFiles) return;
    ReportFile& f = m_files[m_fileCount++];
    CopyText(f.path, sizeof f.path, file);
    CopyText(f.description, sizeof f.description, description ? description : "");
    f.send = true;
}

void CrashHandler::AddFile(const char* file, const char* description) {
    // A path that does not fit is refused rather than cut, since a shortened path would name
    // another file.
    if (!file || strlen(file) >= sizeof m_files[0].path) return;
    // Any old entry goes even when the file is gone now.
    RemoveFile(file);
    if (vokplat::SafeFileReadable(file)) AddFileEntry(file, description);
}

void CrashHandler::SetReportFolder(const char* folder) {
    CopyText(m_folder, sizeof m_folder, folder);
    // Keeps Install from replacing this folder with the program's own. Install builds the paths
    // again once it knows the program's name.
    m_folderSet = true;
    SetPaths();
}

void CrashHandler::SetReportProgram(const char* path) { CopyText(m_reportProgram, sizeof m_reportProgram, path); }

void CrashHandler::SetUserComment(const char* comment) { CopyText(m_comment, sizeof m_comment, comment); }

bool CrashHandler::AddRegistryKey(const char* keyPath, const char* settingsPath, const char* description) {
    if (m_registryKeyCount >= kMaxRegistryKeys || !keyPath || !settingsPath) return false;
    RegistryKey& k = m_registryKeys[m_registryKeyCount];
    const char* d = description ? description : "";
    // Everything is checked before anything is copied, and the count rises last, so a refused key
    // leaves no half-filled entry behind.
    if (strlen(keyPath) >= sizeof k.key || strlen(settingsPath) >= sizeof k.settings ||
        strlen(d) >= sizeof k.description)
        return false;
    CopyText(k.key, sizeof k.key, keyPath);
    CopyText(k.settings, sizeof k.settings, settingsPath);
    CopyText(k.description, sizeof k.description, d);
    ++m_registryKeyCount;
    return true;
}

void CrashHandler::SetReportScript(const char* script, const char* transcript) {
    CopyText(m_script, sizeof m_script, script);
    CopyText(m_transcript, sizeof m_transcript, transcript);
}

void CrashHandler::SetPaths() {
    CopyText(m_logPath, sizeof m_logPath, m_folder);
    AppendText(m_logPath, sizeof m_logPath, "/");
    AppendText(m_logPath, sizeof m_logPath, m_programName);
    // The dump path is taken before ".log" is added, so both share one stem: folder /opt/app and
    // program vok give /opt/app/vok.log and /opt/app/vok.dmp.
    CopyText(m_dumpPath, sizeof m_dumpPath, m_logPath);
    AppendText(m_logPath, sizeof m_logPath, ".log");
    AppendText(m_dumpPath, sizeof m_dumpPath, ".dmp");
}

void CrashHandler::Install(int mode, CrashCallback callback, const CrashMailSettings& mail) {
    // Installing again first unhooks, so the fields below are not rewritten while the old handlers
    // are in force.
    if (m_installed) Uninstall();
    g_callback = callback;
    vokplat::GatherProcessFacts(m_facts);
    m_pid = vokplat::SafeProcessId();
    CopyText(m_modulePath, sizeof m_modulePath, m_facts.executable[0] ? m_facts.executable : "Unknown");
    // The program's name: after the last "/", cut at its first ".".
    CopyText(m_programName, sizeof m_programName, BaseName(m_modulePath));
    // "/opt/app/vok.bin" gives "vok", which names the log and the dump.
    if (char* dot = strchr(m_programName, '.')) *dot = 0;
    if (!m_folderSet) {
        // The program's folder: the module path up to its last "/".
        CopyText(m_folder, sizeof m_folder, m_modulePath);
        char* slash = strrchr(m_folder, '/');
        // Without any slash, as with "Unknown", the current folder is used.
        if (slash) *slash = 0;
        else CopyText(m_folder, sizeof m_folder, ".");
    }
    SetPaths();
    // Filled in only when empty, so a program set with SetReportProgram before Install stays.
    if (!m_reportProgram[0]) {
        CopyText(m_reportProgram, sizeof m_reportProgram, m_folder);
        AppendText(m_reportProgram, sizeof m_reportProgram, "/vokcrashreport");
    }
    m_mode = mode;
    m_mail = mail;
    // The mail strings are copied into fixed buffers because StartReportProgram passes them on as
    // plain char pointers.
    CopyText(m_server, sizeof m_server, mail.server.c_str());
    CopyText(m_address, sizeof m_address, mail.address.c_str());
    CopyText(m_subject, sizeof m_subject, mail.subject.c_str());
    CopyText(m_caFile, sizeof m_caFile, mail.caFile.c_str());
    if ((mode == 0 || mode == 1) && (mail.server.empty() || mail.address.empty()))
        PLog(0)->Output(5, LOG_WARNING, "crash reports are not mailed: no mail server or address is set");
    g_utcOffset = m_facts.utcOffsetSeconds;
    // Must come before the handlers are hooked: OnFault drops a fault when it finds no handler
    // here.
    g_handler = this;
    m_installed = vokplat::InstallFaultHandlers(&OnFault);
}

// Answers 0 when a report was already begun in this process, otherwise 1, whether or not the files
// could be written.
int CrashHandler::OnException(const FaultInfo* info, const char* where) {
    // The once flag: a second fault, from another thread or from inside the
    // report, writes nothing.
    if (!g_once.exchange(false)) return 0;
    if (g_callback) g_callback(this);
    WriteReportFiles(info, where);
    // The dialog, the zip and the mail need a sound process: the report
    // program does them after this one has gone.
    if (m_mode >= 0 && m_mode <= 2) StartReportProgram();
    return 1;
}

bool CrashHandler::WriteReportFiles(const FaultInfo* given, const char* where) {
    // Used only when the caller has no fault to pass, that is, when the report is asked for
    // directly.
    FaultInfo captured;
    if (!given) {
        vokplat::DebugOutput("raising exception\r\n");
        vokplat::CaptureContext(captured);
        // Set after the capture, so that CodeOf reports the direct call as a breakpoint.
        captured.signal = vokplat::FAULT_SIGTRAP;
        given = &captured;
    }
    const FaultInfo& info = *given;
    // Must come before any address lookup: RegionOf, StackStart and Readable all answer from this
    // table.
    ReadMemoryMap();
    uint32_t code = CodeOf(info);
    uint64_t ip = info.hasContext ? info.regs[vokplat::FREG_RIP] : 0;
    const Region* module = info.hasContext ? RegionOf(ip) : nullptr;
    // Code outside any mapped file, such as generated code or a jump to a bad address, is named
    // "Unknown".
    const char* moduleName = module && module->path[0] == '/' ? BaseName(module->path) : "Unknown";

    int fd = vokplat::SafeCreatePrivateFile(m_logPath);
    if (fd >= 0) {
        SafeWriter w(fd);
        w.Str(m_programName);
        w.Str(" caused ");
        w.Str(NameOf(code));
        w.Str(" (0x");
        w.Hex(code, 8);
        w.Str(") \r\nin module ");
        w.Str(moduleName);
        w.Str(" at ");
        w.Hex(info.regs[vokplat::FREG_CSGSFS] & 0xFFFF, 4);
        w.Ch(':');
        w.Hex(ip, 16);
        if (module && module->path[0] == '/') {
            // The address inside the module's file, as addr2line takes it.
            w.Str(" (");
            w.Str(moduleName);
            w.Str("+0x");
            w.Hex(ModuleAddress(*module, ip), 1);
            w.Ch(')');
        }
        w.Str(".\r\n\r\n");
        w.Str("Signal ");
        w.Dec(info.signal);
        w.Str(", code ");
        w.Dec(info.code);
        w.Str(info.userSent ? ", sent by a process" : "");
        w.Str(", process ");
        w.Dec(info.pid);
        w.Str(", thread ");
        w.Dec(info.tid);
        w.Str(".\r\n");
        w.Str("Exception handler called in ");
        w.Str(where ? where : "");
        w.Str(".\r\n");
        w.Str("Error occurred at ");
        WriteStamp(w, LocalTimeOf(vokplat::SafeTimeNow(), g_utcOffset));
        w.Str(".\r\n");
        w.Str(m_modulePath);
        w.Str(", run by ");
        w.Str(m_facts.user);
        w.Str(".\r\n");
        w.Str("Operating system:  ");
        w.Str(m_facts.system);
        w.Str(" (");
        w.Str(m_facts.release);
        w.Str(").\r\n");
        w.Dec(m_facts.processors);
        w.Str(" processor(s), type 8664.\r\n");
        WriteMemory(w);
        // Left out for a stack overflow, which has another code, and for a signal sent by a
        // process, whose address means nothing.
        if (info.signal == vokplat::FAULT_SIGSEGV && code == 0xC0000005 && !info.userSent) {
            w.Str(IsWrite(info) ? "Write to" : "Read from");
            w.Str(" location ");
            w.Hex(info.address, 16);
            w.Str(" caused an access violation.\r\n");
        }
        if (info.hasContext) {
            w.Str("\r\nContext:\r\n");
            WriteRegisters(w, info);
            w.Str("\r\nBytes at CS:RIP:\r\n");
            for (int i = 0; i < 16; ++i) {
                if (Readable(ip + static_cast<uint64_t>(i), 1)) {
                    unsigned char b;
                    CopyRaw(&b, ip + static_cast<uint64_t>(i), 1);
                    w.Hex(b, 2);
                    w.Ch(' ');
                } else {
                    w.Str("?? ");
                }
            }
            w.Str("\r\n\r\nStack:\r\n");
            WriteStack(w, info.regs[vokplat::FREG_RSP]);
        }
        WriteModules(w);
        // The writer outlives the close below, so it must be emptied now; its destructor then
        // finds nothing left to write.
        w.Flush();
        vokplat::SafeClose(fd);
        AddFileEntry(m_logPath, "Crash Log");
    }

    // Tried even when the log could not be created, since either file is useful alone.
    fd = vokplat::SafeCreatePrivateFile(m_dumpPath);
    if (fd >= 0) {
        vokplat::DebugOutput("writing minidump\r\n");
        WriteDump(fd, info, code, m_modulePath);
        vokplat::SafeClose(fd);
        AddFileEntry(m_dumpPath, "Crash Dump");
    }
    // True when the list holds any file, including those added before the fault, so it does not
    // prove that the log or the dump was written.
    return m_fileCount > 0;
}

void CrashHandler::StartReportProgram() {
    if (m_fileCount == 0) return;
    // The zip's name carries the local time.
    LocalStamp s = LocalTimeOf(vokplat::SafeTimeNow(), g_utcOffset);
    // Fourteen digits and the terminator, for example 20240305140709.
    char stamp[16];
    int parts[] = {s.year, s.month, s.day, s.hour, s.minute, s.second};
    int widths[] = {4, 2, 2, 2, 2, 2};
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        int v = parts[i];
        // Fills each field from its right end, which gives leading zeros: month 3 with width 2
        // becomes 03.
        for (int k = widths[i] - 1; k >= 0; --k) {
            stamp[pos + static_cast<size_t>(k)] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        pos += static_cast<size_t>(widths[i]);
    }
    stamp[pos] = 0;
    CopyText(m_zipPath, sizeof m_zipPath, m_folder);
    AppendText(m_zipPath, sizeof m_zipPath, "/CrashReport");
    AppendText(m_zipPath, sizeof m_zipPath, stamp);
    AppendText(m_zipPath, sizeof m_zipPath, ".zip");

    static char modeText[2];
    modeText[0] = static_cast<char>('0' + m_mode);
    modeText[1] = 0;
    // Static, so the array takes no stack at the fault. The fixed part needs at most 20 slots, the
    // script options and the closing null included; each registry key takes 4 more and each file
    // 3. New options must fit in the 24.
    static char* argv[24 + 4 * kMaxRegistryKeys + 3 * kMaxFiles];
    int a = 0;
    argv[a++] = m_reportProgram;
    argv[a++] = const_cast<char*>("--mode");
    argv[a++] = modeText;
    argv[a++] = const_cast<char*>("--zip");
    argv[a++] = m_zipPath;
    argv[a++] = const_cast<char*>("--server");
    argv[a++] = m_server;
    argv[a++] = const_cast<char*>("--address");
    argv[a++] = m_address;
    argv[a++] = const_cast<char*>("--subject");
    argv[a++] = m_subject;
    argv[a++] = const_cast<char*>("--ca");
    argv[a++] = m_caFile;
    argv[a++] = const_cast<char*>("--program");
    argv[a++] = m_programName;
    // Script and transcript go together: without a script neither option is passed.
    if (m_script[0]) {
        argv[a++] = const_cast<char*>("--script");
        argv[a++] = m_script;
        argv[a++] = const_cast<char*>("--transcript");
        argv[a++] = m_transcript;
    }
    for (int i = 0; i < m_registryKeyCount; ++i) {
        argv[a++] = const_cast<char*>("--registry");
        argv[a++] = m_registryKeys[i].key;
        argv[a++] = m_registryKeys[i].settings;
        argv[a++] = m_registryKeys[i].description;
    }
    for (int i = 0; i < m_fileCount; ++i) {
        if (!m_files[i].send) continue;
        argv[a++] = const_cast<char*>("--file");
        argv[a++] = m_files[i].path;
        argv[a++] = m_files[i].description;
    }
    // The null ends the list, as argument arrays for starting a program require.
    argv[a] = nullptr;
    vokplat::SafeSpawn(m_reportProgram, argv);
}

void CrashHandler::Uninstall() {
    vokplat::DebugOutput("Uninstall\n");
    vokplat::UninstallFaultHandlers();
    m_installed = false;
    // Another handler may have installed itself since, and its pointer must stay.
    if (g_handler == this) g_handler = nullptr;
}

}  // namespace VokD3D
