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
// Of that, a message quotes the start of the last line: the address it
// often repeats is shown beside the message anyway.
constexpr size_t kQuotedError = 60;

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

// The start of a text, cut between characters, with an ellipsis when cut.
std::string quotedStart(const std::string& text) {
    if (text.size() <= kQuotedError) return text;
    size_t cut = kQuotedError;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "\xE2\x80\xA6";
}

struct Watch {
    std::string command;
    std::function<void(const std::string&)> failed;
    QElapsedTimer clock;
    QByteArray error;

    // `said`: the last line of the command's standard error, if any.
    void fail(const std::string& why, const std::string& said = {}) {
        const std::string command = PrintableText::escaped(this->command);
        Log::warn("browser", "no browser started: %s: %s%s%s", command.c_str(), why.c_str(), said.empty() ? "" : ": ",
                  said.c_str());
        if (failed) failed(command + ": " + why + (said.empty() ? "" : ": " + quotedStart(said)));
    }
};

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
    // Not started: finished() does not follow.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, watch](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        watch->fail(PrintableText::escaped(process->errorString().toStdString()));
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, watch](int code, QProcess::ExitStatus status) {
        watch->error += process->readAllStandardError();
        const bool inTime = watch->clock.elapsed() < std::chrono::milliseconds(kVerdictTime).count();
        if (inTime && status != QProcess::NormalExit)
            watch->fail("ended by a signal", lastLine(watch->error));
        else if (inTime && code != 0)
            watch->fail("ended with status " + std::to_string(code), lastLine(watch->error));
        process->deleteLater();
    });
    watch->clock.start();
    process->start();
}

}  // namespace lumora
