#include "targetlauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QVector>

#ifdef Q_OS_WIN
#include <QFile>
#include <QtEndian>

#include <objbase.h>
#include <shellapi.h>
#include <thread>
#include <windows.h>
#else
#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>
#endif

namespace {

TargetLauncher::StartProgram startReplacement;
TargetLauncher::OpenDocument openReplacement;
#ifdef Q_OS_WIN
TargetLauncher::StartThroughShell shellStartReplacement;
#endif
// Unset until main() hands it over: then targets get this process's environment as it is.
QProcessEnvironment targetEnvironment;

// Makes this process's environment the targets' one, for as long as it lives.
class TargetEnvironmentInForce
{
public:
    TargetEnvironmentInForce()
    {
        if (targetEnvironment.isEmpty())
            return;
        const QProcessEnvironment current = QProcessEnvironment::systemEnvironment();
        QStringList names = current.keys() + targetEnvironment.keys();
        names.removeDuplicates();
        for (const QString& name : qAsConst(names)) {
            if (current.contains(name) == targetEnvironment.contains(name)
                && current.value(name) == targetEnvironment.value(name))
                continue;
            changed.append({ name, current.contains(name), current.value(name) });
            set(name, targetEnvironment.contains(name), targetEnvironment.value(name));
        }
    }
    ~TargetEnvironmentInForce()
    {
        for (const Variable& variable : qAsConst(changed))
            set(variable.name, variable.present, variable.value);
    }

private:
    struct Variable
    {
        QString name;
        bool present;
        QString value;
    };
    static void set(const QString& name, bool present, const QString& value)
    {
        const QByteArray variable = name.toLocal8Bit();
        if (present)
            qputenv(variable.constData(), value.toLocal8Bit());
        else
            qunsetenv(variable.constData());
    }
    QVector<Variable> changed;
};

// QProcess words a failed start as what failed, a colon and the system's reason.
QString systemReason(const QProcess& process)
{
    const QString text = process.errorString();
    const int colon = text.indexOf(QLatin1String(": "));
    return colon < 0 ? text : text.mid(colon + 2);
}

void startAsFromAFileManager(
    QProcess& process, const QString& program, const QStringList& arguments = {})
{
    if (!targetEnvironment.isEmpty())
        process.setProcessEnvironment(targetEnvironment);
    // Never read here: a program that writes without end must not fill this process's memory.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
}

#ifdef Q_OS_WIN
// On a thread of its own, as Qt's opener does it: ShellExecuteEx may run a message loop, which
// on this thread would hand out the program's own posted events in the middle of a launch.
// Returns the error it ended with.
DWORD shellExecute(SHELLEXECUTEINFOW& info)
{
    const TargetEnvironmentInForce environment;
    DWORD error = ERROR_SUCCESS;
    std::thread shell([&] {
        // Shell extensions that handle the call are COM objects.
        const HRESULT com
            = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (!ShellExecuteExW(&info))
            error = GetLastError();
        if (SUCCEEDED(com))
            CoUninitialize();
    });
    shell.join();
    return error;
}

// CreateProcess's answer for a program that asks for administrator rights; MinGW-w64's headers
// lack the name.
constexpr int elevationRequired = 740;

LPCWSTR wide(const QString& text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}
#endif

} // namespace

TargetLauncher::Result TargetLauncher::startProgram(QProcess& process, const QString& program)
{
    if (startReplacement)
        return startReplacement(process, program);

    // Absolute, since the program is started after the change of directory.
    const QFileInfo file(program);
    process.setWorkingDirectory(file.absolutePath());
#ifdef Q_OS_WIN
    // Qt hides a console program's console, since this process has none, and hands it this
    // process's standard handles. Explorer gives it a console window of its own to write to and
    // read from, and none of this process's handles.
    if (isConsoleProgram(file.absoluteFilePath())) {
        process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
            arguments->flags = (arguments->flags & ~CREATE_NO_WINDOW) | CREATE_NEW_CONSOLE;
            arguments->startupInfo->dwFlags &= ~STARTF_USESTDHANDLES;
            arguments->inheritHandles = false;
        });
    }
#endif
    startAsFromAFileManager(process, file.absoluteFilePath());
    // Until the program runs or failed to: a file manager, too, knows at once.
    if (process.waitForStarted())
        return {};
    Result result { systemReason(process) };
#ifdef Q_OS_WIN
    // Qt keeps the system's error only as its text.
    result.needsElevation = result.failure == qt_error_string(elevationRequired);
#endif
    return result;
}

TargetLauncher::Result TargetLauncher::openDocument(QProcess& opener, const QString& document)
{
    if (openReplacement)
        return openReplacement(opener, document);

    const QString path = QFileInfo(document).absoluteFilePath();
#ifdef Q_OS_WIN
    const QString nativePath = QDir::toNativeSeparators(path);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // A failure is reported with the system's reason by the caller: no error box of the shell's.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpFile = wide(nativePath);
    info.nShow = SW_SHOWNORMAL;
    const DWORD error = shellExecute(info);
    if (error == ERROR_SUCCESS)
        return {};
    return { qt_error_string(int(error)) };
#else
    // The opener gets a local-file URL, as from Qt: "#", "?" or "%" in a name stay the name's.
    const QUrl url = QUrl::fromLocalFile(path);
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        // Qt knows the openers of some desktops besides, and warns when it finds none.
        const TargetEnvironmentInForce environment;
        if (QDesktopServices::openUrl(url))
            return {};
        return { QStringLiteral("no program to open it with was found") };
    }
    // Without a desktop, xdg-open waits for the application it started: a shell waits for it in
    // turn and tells its exit code, so that ending the watch when the bar closes ends that shell
    // and never the opener or its application.
    startAsFromAFileManager(opener, QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" & wait $!"), xdgOpen,
            QString::fromLatin1(url.toEncoded()) });
    if (opener.waitForStarted())
        return {};
    return { systemReason(opener) };
#endif
}

#ifdef Q_OS_WIN
TargetLauncher::ShellStart TargetLauncher::startThroughShell(const QString& program)
{
    if (shellStartReplacement)
        return shellStartReplacement(program);

    const QFileInfo file(program);
    const QString nativePath = QDir::toNativeSeparators(file.absoluteFilePath());
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpFile = wide(nativePath);
    info.lpDirectory = wide(folder);
    info.nShow = SW_SHOWNORMAL;
    const DWORD error = shellExecute(info);
    if (error != ERROR_SUCCESS)
        return { nullptr, qt_error_string(int(error)) };
    return { info.hProcess, QString() };
}

bool TargetLauncher::isConsoleProgram(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray dosHeader = file.read(0x40);
    if (dosHeader.size() < 0x40 || !dosHeader.startsWith("MZ"))
        return false;
    // "PE\0\0", the file header (20 bytes), then the optional header: its magic says PE32 or
    // PE32+, and in both the subsystem lies 68 bytes into it.
    const quint32 peOffset = qFromLittleEndian<quint32>(dosHeader.constData() + 0x3c);
    if (!file.seek(peOffset))
        return false;
    const QByteArray pe = file.read(4 + 20 + 70);
    if (pe.size() < 4 + 20 + 70 || !pe.startsWith(QByteArray("PE\0\0", 4)))
        return false;
    const quint16 magic = qFromLittleEndian<quint16>(pe.constData() + 24);
    if (magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC && magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return false;
    return qFromLittleEndian<quint16>(pe.constData() + 24 + 68) == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

void TargetLauncher::replaceShellStartForTesting(StartThroughShell start)
{
    shellStartReplacement = std::move(start);
}
#else
QString TargetLauncher::openerFailure(int exitCode)
{
    // The meanings xdg-open(1) gives its exit codes.
    static const char* const meanings[] = { "error in command line syntax",
        "one of the files passed on the command line did not exist",
        "a required tool could not be found", "the action failed" };
    const QString failure = QStringLiteral("xdg-open failed with exit code %1").arg(exitCode);
    if (exitCode < 1 || exitCode > 4)
        return failure;
    return failure + QStringLiteral(" (") + QLatin1String(meanings[exitCode - 1]) + ')';
}
#endif

void TargetLauncher::keepEnvironmentForTargets(const QProcessEnvironment& environment)
{
    targetEnvironment = environment;
}

void TargetLauncher::replaceForTesting(StartProgram start, OpenDocument open)
{
    startReplacement = std::move(start);
    openReplacement = std::move(open);
}
