// Crash reporting: when the process meets a fault nothing handles, a crash
// log (program, system, fault, registers, stack, modules) and a dump of our
// own are written beside the program, once per process; by mode the report
// is then zipped and mailed by a separate report program.
//
// Everything that runs at the fault (the handler, AddFile, the callback's
// calls to it, the log and the dump) is safe inside a signal handler: no
// allocation, no locks, no buffered output.
//
// The dump file ("<program>.dmp") is a little-endian record stream:
//   magic "VOKDUMP\0", u32 version (1), u32 0;
//   then records: u32 type, u32 0, u64 payload length, payload;
//   ending with a record of type 0 and length 0.
// Record types:
//   1 fault: i32 signal, i32 si_code, u64 address, i32 pid, i32 tid,
//     u32 exception code (as named in the log), u32 flags (1 registers
//     follow, 2 write access, 4 sent by a process, not a fault);
//   2 registers: 23 u64 in the kernel's x86-64 order (r8-r15, rdi, rsi,
//     rbp, rbx, rdx, rax, rcx, rsp, rip, eflags, cs/gs/fs, err, trapno,
//     oldmask, cr2);
//   3 memory map: the text of /proc/self/maps;
//   4 memory: u64 start address, then the bytes (the stack from the stack
//     pointer up, and the code around the instruction pointer);
//   5 executable: the program's path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/CrashSignals.h"

namespace VokD3D {

class CrashHandler;
using CrashCallback = int (*)(CrashHandler* handler);

struct CrashMailSettings {
    std::string server;   // host or host:port; port 25 when none is given
    std::string address;  // sender and recipient
    std::string subject;
    std::string caFile;  // extra certificate authority file; empty: the system's
};

class CrashHandler {
public:
    static constexpr int kMaxFiles = 32;
    static constexpr int kPathSize = 1024;
    struct ReportFile {
        char path[kPathSize];
        char description[128];
        bool send;
    };

    CrashHandler();

    // Adds a file to the report: an entry with the same path is replaced;
    // a file that cannot be opened for reading is not added.
    void AddFile(const char* file, const char* description);
    int FileCount() const { return m_fileCount; }
    const ReportFile& File(int i) const { return m_files[i]; }

    // Runs the report once per process: 1 when it ran, 0 otherwise. Without
    // a fault the calling thread's state is reported.
    int OnException(const vokplat::FaultInfo* info, const char* where);
    // Writes the crash log and the dump and adds them to the files; whether
    // the files list is not empty.
    bool WriteReportFiles(const vokplat::FaultInfo* info, const char* where);
    // Zips the files to be sent; the number of files added. Not for a
    // signal handler.
    int ZipReport();
    // Mails the zip with the given body. Not for a signal handler.
    bool SendReport(const char* body);

    void Install(int mode, CrashCallback callback, const CrashMailSettings& mail);
    void Uninstall();
    bool Installed() const { return m_installed; }
    int Mode() const { return m_mode; }
    int Pid() const { return m_pid; }

    // Where the report files go; the program's folder by default.
    void SetReportFolder(const char* folder);
    // The program that zips and mails after a fault; by default
    // "vokcrashreport" in the program's folder.
    void SetReportProgram(const char* path);
    const char* LogPath() const { return m_logPath; }
    const char* DumpPath() const { return m_dumpPath; }
    const char* ZipPath() const { return m_zipPath; }
    const char* ProgramName() const { return m_programName; }
    void SetUserComment(const char* comment);
    // The report dialog (mode 0) plays this script instead of asking the
    // user, and writes what it showed to the transcript (unattended runs).
    void SetReportScript(const char* script, const char* transcript);
    // A key of the launcher's settings to export with the report (the
    // settings ini that holds it, see RegistryExport.h); the report program
    // writes "<program>_registry_<n>.reg" beside the zip and adds it under
    // the description. False when the list is full or a text does not fit.
    static constexpr int kMaxRegistryKeys = 4;
    bool AddRegistryKey(const char* keyPath, const char* settingsPath, const char* description);

private:
    void AddFileEntry(const char* file, const char* description);
    void RemoveFile(const char* file);
    void SetPaths();
    void StartReportProgram();

    ReportFile m_files[kMaxFiles];
    int m_fileCount = 0;
    int m_pid = 0;
    bool m_installed = false;
    int m_mode = 0;
    CrashMailSettings m_mail;
    // Copies of the settings in fixed storage, for the report program's
    // arguments built at the fault.
    char m_server[256] = {}, m_address[256] = {}, m_subject[256] = {}, m_caFile[kPathSize] = {};
    vokplat::ProcessFacts m_facts;
    char m_folder[kPathSize] = {};
    bool m_folderSet = false;
    char m_modulePath[kPathSize] = {};
    char m_programName[256] = {};
    char m_logPath[kPathSize] = {};
    char m_dumpPath[kPathSize] = {};
    char m_zipPath[kPathSize] = {};
    char m_reportProgram[kPathSize] = {};
    char m_comment[1024] = {};
    struct RegistryKey {
        char key[256];
        char settings[kPathSize];
        char description[128];
    };
    RegistryKey m_registryKeys[kMaxRegistryKeys] = {};
    int m_registryKeyCount = 0;
    char m_script[kPathSize] = {};
    char m_transcript[kPathSize] = {};
};

// This process's handler: created and installed on first use, replaced
// settings and re-installed on the next call.
void InstallCrashHandler(int mode, CrashCallback callback, const char* mailServer, const char* mailAddress,
                         const char* subject);
// The same with every mail setting (a certificate authority file too).
void InstallCrashHandler(int mode, CrashCallback callback, const CrashMailSettings& mail);
void UninstallCrashHandler();
// This process's handler, or null.
CrashHandler* GetCrashHandler();

// The pieces the report program uses.
int ZipReportFiles(const std::vector<std::string>& files, const std::string& zipPath);
// Sends a message from the address to itself with the subject, the body
// and the file attached, over SMTP with TLS required. With no server or
// address set nothing is sent (false, and the reason in response).
bool SendReportMail(const CrashMailSettings& mail, const std::string& body, const std::string& attachment,
                    std::string& response);
// The report program's main: arguments as StartReportProgram builds them:
//   --mode M          0 ask through the report dialog, then zip and mail;
//                     1 zip and mail; 2 zip only
//   --zip PATH        the zip to write
//   --program NAME    the crashed program's name (the dialog's title)
//   --file PATH DESC  a report file and its description (a bare argument
//                     is a file without one)
//   --registry KEY SETTINGS DESC  a settings key exported beside the zip
//   --server/--address/--subject/--ca TEXT   the mail settings
//   --script PATH --transcript PATH           a scripted report dialog
// 0 when it did what the mode asks (also when the user chose not to send),
// 1 when nothing could be zipped or sent, 2 for no zip path.
int RunCrashReportProgram(int argc, char** argv);

}  // namespace VokD3D
