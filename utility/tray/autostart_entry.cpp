#include "utility/tray/autostart_entry.h"

#include <QStringDecoder>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/user/user_folders.h"

namespace nvc::tray {
namespace {

// One argument of an Exec key, in double quotation marks: the four characters that keep a
// meaning inside them get a backslash.
std::string QuotedArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// An argument with none of the characters the Exec key reserves needs no quotation marks.
bool NeedsQuoting(std::string_view argument) {
    return argument.empty() ||
           argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// The escapes of a desktop entry's string values, applied after the Exec quoting: a backslash
// written inside quotation marks ends up as four in the file.
std::string EscapedValue(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '%':  // a field code otherwise
                escaped += "%%";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The desktop's launcher looks the program up before it expands the field codes, and reads
// the entry as UTF-8: a path with a '%' (doubled in the file) or with bytes that are not UTF-8
// names no program it can find.
bool LauncherFindsDirectly(std::string_view program) {
    if (program.find('%') != std::string_view::npos) return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded =
        utf8(QByteArrayView(program.data(), static_cast<qsizetype>(program.size())));
    return !utf8.hasError();
}

// A shell command that runs `program` with the shell's arguments, the path spelled out in
// printf's octal escapes, so that the entry itself holds only plain ASCII.
std::string ShellRunning(std::string_view program) {
    std::string spelled;
    for (const char c : program) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '.' || c == '_' || c == '-') {
            spelled += c;
        } else {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
            spelled += octal;
        }
    }
    return "exec \"$(printf '" + spelled + "')\" \"$@\"";
}

}  // namespace

std::filesystem::path AutostartEntryPath() {
    const std::filesystem::path config = UserConfigFolder();
    if (config.empty()) return {};
    return config / "autostart" / kAutostartFileName;
}

std::string DesktopExecValue(const std::filesystem::path& program,
                             const std::vector<std::string>& options) {
    std::string exec = LauncherFindsDirectly(program.native())
                           ? QuotedArgument(program.native())
                           : "/bin/sh -c " + QuotedArgument(ShellRunning(program.native())) + " sh";
    for (const std::string& option : options)
        exec += " " + (NeedsQuoting(option) ? QuotedArgument(option) : option);
    return EscapedValue(exec);
}

std::string AutostartEntryText(const std::filesystem::path& program,
                               const std::vector<std::string>& options) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nelvacorde2\n"
           "Comment=Touch panel settings and pointer assists\n"
           "Exec=" +
           DesktopExecValue(program, options) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

bool MirrorAutostartEntry(const std::filesystem::path& program,
                          const std::vector<std::string>& options) {
    const std::filesystem::path entry = AutostartEntryPath();
    if (entry.empty()) return false;
    std::error_code error;
    if (options.empty()) {
        std::filesystem::remove(entry, error);
        return !error;
    }
    std::filesystem::create_directories(entry.parent_path(), error);
    if (error) return false;
    // A session that starts meanwhile reads the old entry or the new one, never half of one.
    std::filesystem::path part = entry;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << AutostartEntryText(program, options);
        out.close();
        if (!out) {
            std::filesystem::remove(part, error);
            return false;
        }
    }
    std::filesystem::rename(part, entry, error);
    if (!error) return true;
    std::filesystem::remove(part, error);
    return false;
}

std::filesystem::path RunningProgramPath() {
    std::error_code error;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
    if (error) return {};
    // A program file replaced while it runs is named with this mark.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

}  // namespace nvc::tray
