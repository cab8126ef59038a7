// The crash report program: started by a crashing client in the silent and
// zip-only modes, it zips the report files and, in the silent mode, mails
// the zip.
#include <cstdio>
#include <cstring>

#include "shell/CrashHandler.h"

// Only a request for help is answered here. Any other command line goes unchanged to
// RunCrashReportProgram, whose result becomes the exit status.
int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        // The match is exact and takes no account of position, so an option's value counts too:
        // with "--subject -h" the scan stops at -h, the help is printed and no zip is written.
        if (std::strcmp(argv[a], "--help") != 0 && std::strcmp(argv[a], "-h") != 0) continue;
        std::fputs(
            "vokcrashreport: zips a crashed client's report files and, in the silent mode, mails the zip.\n"
            "A crashing client starts it; it is not started by hand.\n\n"
            "usage: vokcrashreport --zip ZIP [--mode 0|1|2] [--program NAME] [--server HOST --address TO\n"
            "                      [--subject TEXT] [--ca FILE]] [--script FILE] [--transcript FILE]\n"
            "                      [--registry KEY SETTINGS DESCRIPTION]... [--file PATH DESCRIPTION]... [PATH]...\n"
            "  --zip ZIP       the zip to write (required)\n"
            "  --mode M        0: ask the user (a dialog lists the files and takes a comment, mailed as\n"
            "                  the body), then mail; 1: silent, zip and mail;\n"
            "                  2: zip only (default)\n"
            "  --program NAME  the crashed program (names the exported settings files)\n"
            "  --server, --address, --subject, --ca   the mail's server, recipient, subject and CA file\n"
            "  --script FILE, --transcript FILE      mode 0's dialog answered from FILE, and what it showed\n"
            "                                        (without --script the desktop's dialog asks)\n"
            "  --file PATH D   a report file and its description; a bare PATH is a file without one\n",
            stdout);
        // Returning inside the loop drops the rest of the command line, so "--zip a.zip --help"
        // ends with status 0 before any option is read.
        return 0;
    }
    return VokD3D::RunCrashReportProgram(argc, argv);
}
