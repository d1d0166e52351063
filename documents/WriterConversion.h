#pragma once
// Converting documents with LibreOffice Writer run without a window. Every run is one program with an
// argument list (no shell), on the suite's own profile so that a Writer the user has open never takes the
// job over, one run at a time, in a process group of its own that is ended with its children when the run
// takes longer than the time-out. A conversion counts only when its output exists: it is copied beside the
// target under a temporary name, flushed and renamed without replacing anything.
#include <QString>
#include <QStringList>

namespace WriterConversion {

// The machine-store key whose default value names the Writer program instead of "soffice" on PATH.
inline constexpr const char* kProgramKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\soffice";

// The program (absolute path), or empty when Writer is not installed. Looking starts nothing.
QString program();
// The suite's Writer profile under $XDG_CACHE_HOME, kept between runs; and its lock file.
QString profileFolder();
QString profileUrl();
QString lockFile();

// How long one run may take before it is ended (120 s unless changed).
int timeoutMs();
void setTimeoutMs(int ms);

// The arguments of one conversion run.
QStringList arguments(const QString& filter, const QString& outFolder, const QString& source);

enum class Result { Done, NotInstalled, Failed, TimedOut, NoOutput, TargetExists };

// Converts source (any path; used absolute) into target with a filter ("docx:MS Word 2007 XML"). The source
// is never touched; an existing target is never replaced.
Result convert(const QString& source, const QString& target, const QString& filter);

// Copies file to target through a flushed temporary beside it and a rename that replaces nothing.
Result deliver(const QString& file, const QString& target);

} // namespace WriterConversion
