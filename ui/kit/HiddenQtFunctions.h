#pragma once

// Qt's free functions that a screen would reach through the toolkit's
// headers (they include Qt's), hidden in the namespace the screens are
// written in: a screen that calls one does not compile ("use of deleted
// function"). Every toolkit header that includes Qt includes this one.
// Code of the toolkit, the window host and the tests inside the namespace
// is held to it too, and uses what the screens use instead (below).
//
// A screen's own files (compiled with LUMORA_SCREEN_CODE, ui/CMakeLists.txt)
// are held to it outside the namespace as well: there the names below stand
// for the hidden ones whatever the scope, so a qualified ::qgetenv(...), a
// qWarning in a file's global part or a message handler of its own does not
// compile either.
#include <QtCore/qglobal.h>

namespace lumora {

// Diagnostics go through the log (platform/Log.h): qDebug, qInfo,
// qWarning, qCritical, qFatal and their category forms (qCWarning ...) all
// make a QMessageLogger first. Qt's messages are the toolkit's to route.
template <class... Args>
void QMessageLogger(Args&&...) = delete;
template <class... Args>
void qInstallMessageHandler(Args&&...) = delete;
template <class... Args>
void qSetMessagePattern(Args&&...) = delete;
template <class... Args>
void qErrnoWarning(Args&&...) = delete;
template <class... Args>
void qt_message_output(Args&&...) = delete;

// What a deployment sets comes from the configuration (platform/Config.h),
// not from the environment.
template <class... Args>
void qgetenv(Args&&...) = delete;
template <class... Args>
void qputenv(Args&&...) = delete;
template <class... Args>
void qunsetenv(Args&&...) = delete;
template <class... Args>
void qEnvironmentVariable(Args&&...) = delete;
template <class... Args>
void qEnvironmentVariableIsSet(Args&&...) = delete;
template <class... Args>
void qEnvironmentVariableIsEmpty(Args&&...) = delete;
template <class... Args>
void qEnvironmentVariableIntValue(Args&&...) = delete;

}  // namespace lumora

#if defined(LUMORA_SCREEN_CODE)
// Every Qt header that declares or names these is read first: after the
// names below stand for the hidden ones, none would compile.
#include <QtCore/qdebug.h>
#include <QtCore/qlogging.h>
#include <QtCore/qloggingcategory.h>

#define QMessageLogger lumora::QMessageLogger
#define qInstallMessageHandler(...) lumora::qInstallMessageHandler(__VA_ARGS__)
#define qSetMessagePattern(...) lumora::qSetMessagePattern(__VA_ARGS__)
#define qErrnoWarning(...) lumora::qErrnoWarning(__VA_ARGS__)
#define qt_message_output(...) lumora::qt_message_output(__VA_ARGS__)
#define qgetenv(...) lumora::qgetenv(__VA_ARGS__)
#define qputenv(...) lumora::qputenv(__VA_ARGS__)
#define qunsetenv(...) lumora::qunsetenv(__VA_ARGS__)
#define qEnvironmentVariable(...) lumora::qEnvironmentVariable(__VA_ARGS__)
#define qEnvironmentVariableIsSet(...) lumora::qEnvironmentVariableIsSet(__VA_ARGS__)
#define qEnvironmentVariableIsEmpty(...) lumora::qEnvironmentVariableIsEmpty(__VA_ARGS__)
#define qEnvironmentVariableIntValue(...) lumora::qEnvironmentVariableIntValue(__VA_ARGS__)
#endif
