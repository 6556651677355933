#pragma once
// The screens corvane-shots draws. Each area of the application registers its own in a file of
// this folder, so adding a view never touches another area's list:
//
//     static const bool registered = corvane::shots::add({"welcome", [] { return makeWelcome(); }});

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace corvane::shots {

struct Screen {
    QString name;                                 // the PNG's file name, without ".png"
    std::function<std::unique_ptr<QWidget>()> make;
};

inline std::vector<Screen>& registry() {
    static std::vector<Screen> screens;
    return screens;
}

inline bool add(Screen screen) {
    registry().push_back(std::move(screen));
    return true;
}

}  // namespace corvane::shots
