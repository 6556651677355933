/*
 * Tests lay out keys first: the add methods write sealed key files through the store and, for
 * keyring keys, put the secret in the in-memory keyring. Then makeModel builds the model over that
 * same store. Call it before isOpen, which dereferences the model pointer.
 */
#pragma once
// An AppModel over a temporary Keys folder, settings file, in-memory keyring and scripted
// file prompter, built when the test has laid out its keys.

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/Settings.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/Fakes.hpp"
#include "support/KeyFixtures.hpp"
#include "support/TestSupport.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace corvane::test {

class ModelFixture : public ::testing::Test {
protected:
    // Comes first because the folder, settings and store initializers below use its path, and
    // members are initialized in declaration order. The model comes last, so it is destroyed
    // before the objects it was built from.
    TempDir home;
    std::filesystem::path folder = home.path() / "Keys";
    FakeSecretStore secrets;
    FakeFilePrompter prompter;
    FakeClipboard clipboard;
    Settings settings{qpath(home.path() / "Corvane.conf")};
    KeyStore store{qpath(folder), secrets};
    std::unique_ptr<AppModel> model;

    AppModel& makeModel() {
        model = std::make_unique<AppModel>(store, settings, prompter, clipboard);
        return *model;
    }
    // A keyring key saved with its secret stored.
    tavrel::KeyFile addKeyringKey(const std::u16string& name, int day, char fill = 'k') {
        // The secret that seals the file must equal the one stored under its id, so both come from
        // the same fill character.
        const tavrel::KeyFile file = keyringFile(name, dayOf2024(day), secretOf(fill));
        store.saveKeyFile(file);
        store.storeKeySecret(secretOf(fill), file.id(), name);
        return file;
    }
    tavrel::KeyFile addPassphraseKey(const std::u16string& name, int day, std::u16string_view passphrase = u"correct horse") {
        const tavrel::KeyFile file = passphraseFile(name, dayOf2024(day), passphrase);
        store.saveKeyFile(file);
        return file;
    }
    std::filesystem::path pathOf(const tavrel::UUID& id) const { return store.keyFilePath(id).toStdString(); }
    static QString text(const tavrel::UUID& id) { return QString::fromStdString(id.string()); }
    bool isOpen(const tavrel::UUID& id) const { return model->openKey(id) != nullptr; }
};

}  // namespace corvane::test
