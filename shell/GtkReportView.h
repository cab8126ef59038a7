// The crash report's dialogs as windows of the desktop (GTK): the report
// with its banner, its files and a comment box the user types into, and the
// details with the files' check boxes and a preview of the file opened by a
// double click (or Return) on its row.
#pragma once
#include <memory>
#include <string>

#include "shell/ReportDialogs.h"

namespace VokD3D {

// Null when GTK was not built in or no display can be opened; the caller
// then falls back to the message boxes. With a transcript, what the dialogs
// showed and answered is added to it (the preview's size, the comment's).
std::unique_ptr<IReportView> MakeGtkReportView(std::string* transcript = nullptr);

}  // namespace VokD3D
