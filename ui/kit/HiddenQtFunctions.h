#pragma once

// Qt's free functions that a screen would reach through the toolkit's
// headers (they include Qt's), hidden in the namespace the screens are
// written in: a screen that calls one does not compile ("use of deleted
// function"). Every toolkit header that includes Qt includes this one.
// Code of the toolkit, the window host and the tests inside the namespace
// is held to it too, and uses what the screens use instead (below).
namespace lumora {

// Diagnostics go through the log (platform/Log.h): qDebug, qInfo,
// qWarning, qCritical, qFatal and their category forms (qCWarning ...) all
// make a QMessageLogger first.
template <class... Args>
void QMessageLogger(Args&&...) = delete;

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
