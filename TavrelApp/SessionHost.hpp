#pragma once

#include "TavrelKit/key/ProjectKey.hpp"

#include <QString>

#include <functional>

namespace corvane {

class Clipboard;
class FilePrompter;

// The main window's two modes.
enum class AppTab { swap, restore };

// What the swap and restore sessions need of the application around them. The application model
// implements it; tests use a fake.
class SessionHost {
public:
    // A grown key's save in two halves, so that the sealing and writing of a big key can run on a
    // worker thread while the window waits.
    struct KeySaver {
        // Seals and writes the key file; any thread, no host state touched. Throws its failure.
        std::function<void(const tavrel::ProjectKey&)> write;
        // Main thread, after a write that succeeded: the written key becomes the open one.
        std::function<void(const tavrel::ProjectKey&)> adopt;
    };

    virtual ~SessionHost() = default;

    // The selected key, when it is open; valid until the host's keys next change.
    virtual const tavrel::ProjectKey* openKey() const = 0;
    // Seals and saves a key that grew. Throws the failure of sealing or saving.
    virtual void persist(const tavrel::ProjectKey& key) = 0;
    // The save of the open key `id`, taken on the main thread. Throws when the key can't be saved
    // (no longer open). By default all the work is done by `persist`, when adopting.
    virtual KeySaver keySaver(const tavrel::UUID& id) {
        (void)id;
        return {[](const tavrel::ProjectKey&) {}, [this](const tavrel::ProjectKey& key) { persist(key); }};
    }
    // Shows a failure in the main window's alert.
    virtual void problem(const QString& title, const QString& message) = 0;
    virtual void setTab(AppTab tab) = 0;
    virtual FilePrompter& prompter() = 0;
    virtual Clipboard& clipboard() = 0;
};

}  // namespace corvane
