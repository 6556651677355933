/*
 * Plays the beep through Qt's application-wide call, without any state.
 */
#include "TavrelApp/platform/Beep.hpp"

#include <QApplication>

namespace corvane {

void SystemBeep::beep() { QApplication::beep(); }

}  // namespace corvane
