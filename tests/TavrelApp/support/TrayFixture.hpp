#pragma once
// A model with keys for the tray's tests, and a host that records what the panel asks of it.

#include "TavrelApp/MenuBarPanel.hpp"
#include "support/ModelFixture.hpp"

#include <QElapsedTimer>

#include <utility>
#include <vector>

namespace corvane::test {

class RecordingTrayHost final : public TrayHost {
public:
    QElapsedTimer clock;
    std::vector<std::pair<QString, qint64>> calls;  // what was asked, and when
    bool available = true;

    RecordingTrayHost() { clock.start(); }
    void openMainWindow() override { record(QStringLiteral("open")); }
    void openSettings() override { record(QStringLiteral("settings")); }
    void quit() override { record(QStringLiteral("quit")); }
    void takeFile(AppModel::Tab target) override { record(QStringLiteral("take-") + AppModel::rawValue(target)); }
    bool hotKeyAvailable() const override { return available; }
    QStringList names() const {
        QStringList out;
        for (const auto& call : calls) out << call.first;
        return out;
    }

private:
    void record(const QString& name) { calls.emplace_back(name, clock.elapsed()); }
};

class TrayFixture : public ModelFixture {
protected:
    // A keyring key "Clients" whose stand-ins are Maren for Ada, Vogel for Lovelace and a phone.
    tavrel::KeyFile addClients(int day = 1) {
        tavrel::ProjectKey key(u"Clients", tavrel::UUID::random(), dayOf2024(day));
        key.add({tavrel::EntryKind::firstName, u"Ada", u"Maren"});
        key.add({tavrel::EntryKind::lastName, u"Lovelace", u"Vogel"});
        key.add({tavrel::EntryKind::phone, u"(415) 867-5309", u"(212) 555-0134"});
        const tavrel::KeyFile file =
            tavrel::KeyFile::seal(key, tavrel::KeyFile::Protection::keyring(), secretOf('c'));
        store.saveKeyFile(file);
        store.storeKeySecret(secretOf('c'), file.id(), u"Clients");
        return file;
    }
};

}  // namespace corvane::test
