#pragma once

#include "TavrelKit/key/ProjectKey.hpp"

#include <QString>

namespace corvane {

class Clipboard;
class FilePrompter;

// The main window's two modes.
enum class AppTab { swap, restore };

// What the swap and restore sessions need of the application around them. The application model
// implements it; tests use a fake.
class SessionHost {
public:
    virtual ~SessionHost() = default;

    // The selected key, when it is open; valid until the host's keys next change.
    virtual const tavrel::ProjectKey* openKey() const = 0;
    // Seals and saves a key that grew. Throws the failure of sealing or saving.
    virtual void persist(const tavrel::ProjectKey& key) = 0;
    // Shows a failure in the main window's alert.
    virtual void problem(const QString& title, const QString& message) = 0;
    virtual void setTab(AppTab tab) = 0;
    virtual FilePrompter& prompter() = 0;
    virtual Clipboard& clipboard() = 0;
};

}  // namespace corvane
