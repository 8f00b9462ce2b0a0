#include "ui/kit/DesktopURLOpener.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <set>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/text/PrintableText.h"

namespace lumora {

namespace {

// The last words the command wrote on its standard error: all a message
// needs, and a browser in the foreground may write a lot.
constexpr qsizetype kKeptError = 512;

// Commands not yet destroyed. Kept where the process can reach them (a
// running command outlives the screens that asked for it) and never
// destroyed while they run: destroying a QProcess kills its command.
std::set<QProcess*>& running() {
    static auto* all = new std::set<QProcess*>;
    return *all;
}

std::string lastLine(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.trimmed().split('\n');
    return lines.isEmpty() ? std::string() : PrintableText::escaped(lines.back().trimmed().toStdString());
}

struct Watch {
    std::string command;
    std::function<void(const std::string&)> failed;
    QElapsedTimer clock;
    QByteArray error;
    bool answered = false;

    void fail(const std::string& why) {
        if (answered) return;
        answered = true;
        const std::string text = PrintableText::escaped(command) + ": " + why;
        Log::warn("browser", "no browser started: %s", text.c_str());
        if (failed) failed(text);
    }
};

void finish(QProcess* process) { process->deleteLater(); }

}  // namespace

void DesktopURLOpener::open(const std::string& url, std::function<void(const std::string& why)> failed) {
    auto watch = std::make_shared<Watch>();
    watch->command = Config::shared().browserCommand;
    watch->failed = std::move(failed);
    auto* process = new QProcess;
    running().insert(process);
    QObject::connect(process, &QObject::destroyed, [process] { running().erase(process); });
    process->setProgram(QString::fromStdString(watch->command));
    process->setArguments({QString::fromStdString(url)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, watch] {
        watch->error += process->readAllStandardError();
        if (watch->error.size() > kKeptError) watch->error = watch->error.right(kKeptError);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, watch](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        watch->fail(process->errorString().toStdString());
        finish(process);
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, watch](int code, QProcess::ExitStatus status) {
                         watch->error += process->readAllStandardError();
                         const bool inTime = watch->clock.elapsed() <
                                             std::chrono::milliseconds(kVerdictTime).count();
                         if (inTime && (status != QProcess::NormalExit || code != 0)) {
                             std::string why = status == QProcess::NormalExit
                                                   ? "ended with status " + std::to_string(code)
                                                   : std::string("ended by a signal");
                             if (const std::string said = lastLine(watch->error); !said.empty()) why += ": " + said;
                             watch->fail(why);
                         }
                         finish(process);
                     });
    watch->clock.start();
    process->start();
}

}  // namespace lumora
