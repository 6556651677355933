#pragma once
// The open key's work area holds one page per mode, made once when the main window is built and
// kept: each page reads its session, which keeps the state while the other mode is shown.

class QWidget;

namespace corvane {

class AppModel;

QWidget* makeSwapPage(AppModel& app, QWidget* parent);
QWidget* makeRestorePage(AppModel& app, QWidget* parent);

}  // namespace corvane
