#include "targetlauncher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {

TargetLauncher::StartProgram startReplacement;
TargetLauncher::OpenUrl openReplacement;

} // namespace

void TargetLauncher::startProgram(QProcess& process, const QString& program)
{
    if (startReplacement)
        startReplacement(process, program);
    else
        process.start(program, QStringList());
}

bool TargetLauncher::openUrl(const QUrl& url)
{
    return openReplacement ? openReplacement(url) : QDesktopServices::openUrl(url);
}

void TargetLauncher::replaceForTesting(StartProgram start, OpenUrl open)
{
    startReplacement = std::move(start);
    openReplacement = std::move(open);
}
