// The parts of crash reporting that run outside the fault: installing, the
// zip and the mail. After a fault they run in the separate report program.
#include <curl/curl.h>
#include <minizip/zip.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "platform/CrashSignals.h"
#include "platform/Platform.h"
#include "platform/WholeFile.h"
#include "shell/CrashHandler.h"
#include "shell/GtkReportView.h"
#include "shell/RegistryExport.h"
#include "shell/ReportDialogs.h"

namespace VokD3D {

namespace {

// Owned here: the first InstallCrashHandler creates it, UninstallCrashHandler deletes and clears
// it. GetCrashHandler hands out this bare pointer, so a copy kept across an uninstall dangles.
CrashHandler* g_processHandler = nullptr;

// Keeps what follows the last slash: "/a/b.log" gives "b.log", "b.log" stays as it is, and "/a/"
// gives an empty string.
std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Counts only files that went in whole; one that cannot be opened or written is skipped and the
// rest still go in. An empty list returns before the disk is touched, so an earlier zip at that
// path survives, whereas a list of unreadable files still leaves an archive with no entries.
int ZipReportFiles(const std::vector<std::string>& files, const std::string& zipPath) {
    if (files.empty()) return 0;
    // The zip holds the dump's memory: this user only.
    int fd = vokplat::SafeCreatePrivateFile(zipPath.c_str());
    if (fd < 0) return 0;
    // The descriptor served only to create the file with private permissions. zipOpen64 opens it
    // again by path and truncates it, which keeps those permissions; without this step the zip
    // would get the default ones.
    vokplat::SafeClose(fd);
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return 0;
    int added = 0;
    for (const auto& path : files) {
        FILE* in = fopen(path.c_str(), "rb");
        if (!in) continue;
        zip_fileinfo info{};
        std::string name = FileNameOf(path);
        // The final 1 asks for zip64 fields, needed for an entry that may pass 4 GiB. It must be
        // chosen now because the size is not yet known when the entry's header is written.
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
            fclose(in);
            continue;
        }
        char buf[65536];
        size_t n;
        bool ok = true;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0)
            ok = ok && zipWriteInFileInZip(zip, buf, static_cast<unsigned>(n)) == ZIP_OK;
        fclose(in);
        // The close comes first in the condition so that it runs even after a failed write; with
        // ok tested first, a failed entry would stay open.
        if (zipCloseFileInZip(zip) == ZIP_OK && ok) ++added;
    }
    // Writes the central directory, without which readers cannot list the entries.
    zipClose(zip, nullptr);
    return added;
}

// Blocks until the transfer ends or times out. The response is filled on success too: with no
// error text and a last server code of 250 it reads "No error (250)".
bool SendReportMail(const CrashMailSettings& mail, const std::string& body, const std::string& attachment,
                    std::string& response) {
    response.clear();
    if (mail.server.empty() || mail.address.empty()) {
        response = "no mail server or address is set";
        PLog(0)->Output(5, LOG_WARNING, "crash report not mailed: no mail server or address is set");
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        response = "cannot start the mail client";
        return false;
    }
    // With this scheme the connection starts in plain text and is upgraded by STARTTLS; the
    // CURLOPT_USE_SSL setting below makes the transfer fail if the server does not upgrade.
    std::string url = "smtp://" + mail.server;
    std::string from = "<" + mail.address + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, from.c_str());
    curl_slist* headers = nullptr;
    // curl_slist_append copies its string, so these temporaries may die at the end of each
    // statement.
    headers = curl_slist_append(headers, ("Subject: " + mail.subject).c_str());
    headers = curl_slist_append(headers, ("From: " + from).c_str());
    headers = curl_slist_append(headers, ("To: " + from).c_str());
    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_data(part, body.c_str(), CURL_ZERO_TERMINATED);
    curl_mime_type(part, "text/plain");
    if (!attachment.empty()) {
        part = curl_mime_addpart(mime);
        // Only the path is taken here; the file is read during curl_easy_perform, so the zip must
        // stay in place until then.
        curl_mime_filedata(part, attachment.c_str());
        curl_mime_encoder(part, "base64");
        curl_mime_type(part, "application/zip");
    }
    // Zeroed so that an untouched buffer can be told from a message: an empty one makes the
    // response fall back to curl_easy_strerror.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The report may carry an account's memory: never in the clear.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!mail.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, mail.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    // Keeps libcurl from using signals for its timeouts, which matters when SendReport runs inside
    // a process with other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    response = error[0] ? error : curl_easy_strerror(rc);
    if (code) response += " (" + std::to_string(code) + ")";
    // The handle refers to the lists and the mime tree without copying them, so they are freed
    // only after the transfer.
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

// The path is chosen once and kept in m_zipPath: a later call writes over the same zip, and
// SendReport attaches whatever that path names. Call this before SendReport, which mails the body
// alone while the path is empty.
int CrashHandler::ZipReport() {
    std::vector<std::string> files;
    for (int i = 0; i < m_fileCount; ++i)
        if (m_files[i].send) files.push_back(m_files[i].path);
    if (files.empty()) return 0;
    if (!m_zipPath[0]) {
        char stamp[32];
        time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
        std::string path = std::string(m_folder) + "/CrashReport" + stamp + ".zip";
        // The limit leaves room for the terminator: with 1024 bytes, a path of 1023 characters
        // fits and one of 1024 returns 0.
        if (path.size() >= sizeof m_zipPath) return 0;
        memcpy(m_zipPath, path.c_str(), path.size() + 1);
    }
    return ZipReportFiles(files, m_zipPath);
}

// A null body is sent as empty text. Failure is shown to the user with the reason from
// SendReportMail; success shows nothing.
bool CrashHandler::SendReport(const char* body) {
    std::string response;
    if (SendReportMail(m_mail, body ? body : "", m_zipPath, response)) return true;
    vokplat::ShowMessageBox("", std::string("发送失败\n") + response);
    return false;
}

void InstallCrashHandler(int mode, CrashCallback callback, const CrashMailSettings& mail) {
    if (!g_processHandler) g_processHandler = new CrashHandler();
    g_processHandler->Install(mode, callback, mail);
}

void InstallCrashHandler(int mode, CrashCallback callback, const char* mailServer, const char* mailAddress,
                         const char* subject) {
    // Null texts become empty strings, since a std::string must not be assigned null. caFile stays
    // empty, which leaves libcurl's default certificates in use.
    CrashMailSettings mail;
    mail.server = mailServer ? mailServer : "";
    mail.address = mailAddress ? mailAddress : "";
    mail.subject = subject ? subject : "";
    InstallCrashHandler(mode, callback, mail);
}

void UninstallCrashHandler() {
    if (!g_processHandler) return;
    // Must run while the object still exists. The delete also drops whatever was set on it, such
    // as the report folder, comment and registry keys, so a later install starts from defaults.
    g_processHandler->Uninstall();
    delete g_processHandler;
    g_processHandler = nullptr;
}

CrashHandler* GetCrashHandler() { return g_processHandler; }

int RunCrashReportProgram(int argc, char** argv) {
    // Zip only unless told otherwise: a missing or unknown mode never mails.
    int mode = 2;
    std::string zipPath, program = "vokgame", script, transcript;
    CrashMailSettings mail;
    std::vector<std::pair<std::string, std::string>> files;
    struct RegistryKey {
        std::string key, settings, description;
    };
    std::vector<RegistryKey> registry;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument whatever it looks like, and leaves the default when there is
        // none. Options with several values therefore need all of them, even if empty: "--file
        // a.log --zip out.zip" makes "--zip" the description and "out.zip" a bare file, leaving no
        // zip path.
        auto value = [&](std::string& out) {
            if (i + 1 < argc) out = argv[++i];
        };
        if (a == "--mode") {
            std::string m;
            value(m);
            mode = m == "0" ? 0 : m == "1" ? 1 : 2;
        } else if (a == "--zip") value(zipPath);
        else if (a == "--server") value(mail.server);
        else if (a == "--address") value(mail.address);
        else if (a == "--subject") value(mail.subject);
        else if (a == "--ca") value(mail.caFile);
        else if (a == "--program") value(program);
        else if (a == "--script") value(script);
        else if (a == "--transcript") value(transcript);
        else if (a == "--registry") {
            std::string key, settings, description;
            value(key);
            value(settings);
            value(description);
            registry.push_back({key, settings, description});
        }
        else if (a == "--file") {
            std::string path, description;
            value(path);
            value(description);
            if (!path.empty()) files.emplace_back(path, description);
        } else files.emplace_back(a, "");
    }
    if (zipPath.empty()) {
        fprintf(stderr, "vokcrashreport: no zip path given\n");
        return 2;
    }
    // The settings keys, exported beside the zip and sent with the files.
    const size_t slash = zipPath.find_last_of('/');
    // "out.zip" gives "." and "/r.zip" gives an empty folder, which the slash added below turns
    // back into the root.
    const std::string folder = slash == std::string::npos ? "." : zipPath.substr(0, slash);
    for (size_t i = 0; i < registry.size(); ++i) {
        // The number is the key's position on the command line, so a failed export leaves a gap.
        // Only the program's file name is used, which keeps the export beside the zip even if a
        // path was given.
        const std::string out = folder + "/" + FileNameOf(program) + "_registry_" + std::to_string(i) + ".reg";
        std::remove(out.c_str());
        if (ExportRegistryKey(registry[i].key.c_str(), out.c_str(), registry[i].settings.c_str()))
            files.emplace_back(out, registry[i].description);
        else
            vokplat::DebugOutput("Could not write registry hive\n");
    }
    // Mailed as it stands only in mode 1; in mode 0 the user's comment replaces it, even when
    // empty.
    std::string body = "This is crash report from a slient mode client!";
    std::vector<std::string> toZip;
    if (mode == 0) {
        // The user decides: the report dialog lists the files, may leave
        // some out, and takes a comment that becomes the mail's body.
        CCrashReportDlg dialog(program, files);
        int answer;
        if (!script.empty()) {
            CScriptedReportView view(CScriptedReportView::LoadScript(script));
            answer = dialog.DoModal(view);
            if (!transcript.empty() && !vokplat::WriteFileWhole(transcript, view.Transcript(), nullptr, 0600))
                fprintf(stderr, "vokcrashreport: cannot write the transcript %s\n", transcript.c_str());
        } else {
            // The desktop's dialog takes the comment; where it cannot open,
            // the message boxes still let the user send or keep the report.
            std::string shown;
            std::unique_ptr<IReportView> view = MakeGtkReportView(transcript.empty() ? nullptr : &shown);
            if (view) {
                answer = dialog.DoModal(*view);
                // The view was given a pointer to shown, so it is destroyed before that text is
                // written out.
                view.reset();
                if (!transcript.empty() && !vokplat::WriteFileWhole(transcript, shown, nullptr, 0600))
                    fprintf(stderr, "vokcrashreport: cannot write the transcript %s\n", transcript.c_str());
            } else {
                CMessageBoxReportView boxes;
                answer = dialog.DoModal(boxes);
            }
        }
        // Any other answer counts as a refusal: it ends before the zip is made and still returns
        // 0.
        if (answer != kDialogOK) {
            fprintf(stderr, "vokcrashreport: the report is not sent\n");
            return 0;
        }
        for (const auto& f : dialog.Files())
            if (f.send) toZip.push_back(f.path);
        body = dialog.Comment();
    } else {
        for (const auto& f : files) toZip.push_back(f.first);
    }
    int added = ZipReportFiles(toZip, zipPath);
    // Also reached in mode 0 when the user left out every file.
    if (added == 0) {
        fprintf(stderr, "vokcrashreport: nothing to zip\n");
        return 1;
    }
    if (mode == 2) return 0;
    // Success in mode 0 only: in mode 1 missing mail settings go on to SendReportMail, which
    // refuses them, and the program returns 1.
    if (mode == 0 && (mail.server.empty() || mail.address.empty())) {
        // No mail is set up: the zip stays on this machine.
        fprintf(stderr, "vokcrashreport: no mail server is set; the report stays in %s\n", zipPath.c_str());
        return 0;
    }
    std::string response;
    if (!SendReportMail(mail, body, zipPath, response)) {
        fprintf(stderr, "vokcrashreport: mail not sent: %s\n", response.c_str());
        if (mode == 0) vokplat::ShowMessageBox("", std::string("发送失败\n") + response);
        return 1;
    }
    return 0;
}

}  // namespace VokD3D
