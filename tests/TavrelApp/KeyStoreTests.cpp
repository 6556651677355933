/*
 * Runs KeyStore against a real temporary folder, so listing, file modes and refusals come from the
 * file system, while secrets go to a fake store whose items the tests can inspect and alter. The
 * Keys folder doesn't exist at the start of a test; either the test or the first save creates it.
 * Key files built by the fixtures are saved through the store or written by hand under chosen
 * names, then read back and compared by id, bytes or mode. Refused operations are checked by their
 * message and by what is left on disk.
 */
#include "TavrelApp/KeyStore.hpp"
#include "support/FakeSecretStore.hpp"
#include "support/KeyFixtures.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using tavrel::KeyFile;
using tavrel::UUID;

// Masks off the file type that stat reports with the mode, so a private folder gives 0700 and not
// 040700. The mask 07777 keeps setuid, setgid and sticky, so a stray one of these also breaks a
// comparison. A failed stat is recorded and yields 0.
unsigned modeOf(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
}

std::vector<std::string> idsOf(const std::vector<KeyFile>& files) {
    std::vector<std::string> ids;
    for (const auto& f : files) ids.push_back(f.id().string());
    return ids;
}

class KeyStoreTest : public ::testing::Test {
protected:
    // The order of these members matters: the folder path is built from `home`, and the store from
    // the folder path and `secrets`. Only the path is made here, not the folder itself.
    TempDir home;
    fs::path folder = home.path() / "data" / "Corvane" / "Keys";
    FakeSecretStore secrets;
    KeyStore store{qpath(folder), secrets};
};

TEST_F(KeyStoreTest, ListsOnlyReadableKeyFilesOncePerIdOldestFirst) {
    fs::create_directories(folder);
    const auto secret = secretOf('k');
    struct Entry {
        std::string name;
        std::optional<KeyFile> file;  // nothing: `raw` is written instead
        std::string raw;
        bool listed;
    };
    const KeyFile hidden = keyringFile(u"Hidden", dayOf2024(3), secret);
    const KeyFile renamed = keyringFile(u"Renamed", dayOf2024(1), secret);
    const KeyFile own = keyringFile(u"Own name", dayOf2024(2), secret);
    // Same id and same date as `own`, so neither can decide between the two; only the file name
    // and the differing key name tell them apart.
    const KeyFile ownCopy = keyringFile(u"Copy of own", dayOf2024(2), secret, own.id());
    const KeyFile twinA = keyringFile(u"Twin A", dayOf2024(4), secret);
    const KeyFile twinB = keyringFile(u"Twin B", dayOf2024(4), secret, twinA.id());
    const KeyFile tieFirst = keyringFile(u"Tie first", dayOf2024(6), secret);
    const KeyFile tieSecond = keyringFile(u"Tie second", dayOf2024(6), secret);
    // A whole, well-formed key file whose format is one above the current one. It must be left out
    // of the list rather than read as if it were understood.
    KeyFile newer = keyringFile(u"Newer", dayOf2024(0), secret);
    newer.setFormat(KeyFile::currentFormat + 1);

    // The suffix must match in lower case, end the name and follow a stem: "UPPER.TAVRELKEY",
    // "x.tavrelkey.bak" and a bare ".tavrelkey" drop out, while ".hidden.tavrelkey" has a stem and
    // counts.
    const std::vector<Entry> entries = {
        {"UPPER.TAVRELKEY", keyringFile(u"Upper", dayOf2024(0), secret), {}, false},
        {"x.tavrelkey.bak", keyringFile(u"Backup", dayOf2024(0), secret), {}, false},
        {".hidden.tavrelkey", hidden, {}, true},
        {"renamed.tavrelkey", renamed, {}, true},
        {"damaged.tavrelkey", std::nullopt, "{\"format\":1,\"id\":\"nope\"}", false},
        {"newer.tavrelkey", newer, {}, false},
        {".tavrelkey", keyringFile(u"No stem", dayOf2024(0), secret), {}, false},
        // Two files of one id: the one named after the id wins, wherever it sorts.
        {"a-copy.tavrelkey", ownCopy, {}, false},
        {own.id().string() + ".tavrelkey", own, {}, true},
        // Neither named after the id: the first by name.
        {"twin-1.tavrelkey", twinA, {}, true},
        {"twin-2.tavrelkey", twinB, {}, false},
        // Equal dates keep the listing order.
        {"tie-1.tavrelkey", tieSecond, {}, true},
        {"tie-2.tavrelkey", tieFirst, {}, true},
    };
    for (const auto& e : entries) home.write(fs::relative(folder / e.name, home.path()).string(), e.file ? e.file->data() : e.raw);
    // Both names carry the right suffix but are no regular files. Opening a FIFO for reading
    // normally blocks until a writer appears, so a listing that did this would hang here.
    ASSERT_EQ(::mkfifo((folder / "fifo.tavrelkey").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.tavrelkey");

    const auto listed = store.loadKeyFiles();
    // Sorted by date: days 1, 2, 3, 4, then 6 twice. `tieSecond` precedes `tieFirst` because its
    // file is tie-1, so the file name decides there, not the order in which the keys were made.
    EXPECT_EQ(idsOf(listed), (std::vector<std::string>{renamed.id().string(), own.id().string(), hidden.id().string(),
                                                       twinA.id().string(), tieSecond.id().string(),
                                                       tieFirst.id().string()}));
    // Fatal on purpose: the indexes 1 and 3 below need a list of full length.
    ASSERT_EQ(listed.size(), 6u);
    // The ids alone can't show which of two files with one id was taken, so the names are compared
    // as well.
    EXPECT_EQ(listed[1].name(), u"Own name");
    EXPECT_EQ(listed[3].name(), u"Twin A");
}

TEST_F(KeyStoreTest, NoFolderListsNothingAndTheFirstSaveMakesItPrivate) {
    // Listing a folder that doesn't exist gives an empty list, and listing must not create it as a
    // side effect.
    EXPECT_TRUE(store.loadKeyFiles().empty());
    EXPECT_FALSE(fs::exists(folder));
    ::umask(022);
    const KeyFile file = keyringFile(u"First", dayOf2024(1), secretOf('a'));
    store.saveKeyFile(file);
    // Under the umask 022 a folder made with default modes would be 0755 and a file 0644, so 0700
    // and 0600 show that the store sets the modes itself.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(store.keyFilePath(file.id()).toStdString()), 0600u);
    EXPECT_EQ(store.keyFilePath(file.id()), qpath(folder) + "/" + QString::fromStdString(file.id().string()) + ".tavrelkey");
    EXPECT_EQ(idsOf(store.loadKeyFiles()), std::vector<std::string>{file.id().string()});
    EXPECT_EQ(readFile(store.keyFilePath(file.id()).toStdString()), file.data());
}

TEST_F(KeyStoreTest, AnOpenFolderIsNarrowedAndAnOpenFileReplacedPrivately) {
    fs::create_directories(folder);
    // Starts from a folder and a file that others can read. Saving must tighten both: keeping the
    // modes of what already exists would leave 0755 and 0644.
    fs::permissions(folder, fs::perms(0755));
    const KeyFile file = keyringFile(u"Key", dayOf2024(1), secretOf('a'));
    const fs::path path = store.keyFilePath(file.id()).toStdString();
    home.write(fs::relative(path, home.path()).string(), "old");
    fs::permissions(path, fs::perms(0644));
    store.saveKeyFile(file);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(readFile(path), file.data());
}

TEST_F(KeyStoreTest, AReadOnlyFolderRefusesSavingAndDeletingAndLosesNothing) {
    const KeyFile file = keyringFile(u"Key", dayOf2024(1), secretOf('a'));
    store.saveKeyFile(file);
    store.storeKeySecret(secretOf('a'), file.id(), u"Key");
    const fs::path path = store.keyFilePath(file.id()).toStdString();
    const std::string before = readFile(path);
    // Mode 0500 still lets the owner list the folder and read its files, but not add, rename or
    // remove entries, which is what saving and deleting need.
    fs::permissions(folder, fs::perms(0500));
    {
        // Root isn't bound by mode bits, so for root the writes below would succeed. The guard
        // lives only in this block, and the permissions are restored after it ends.
        WithoutRootPowers powerless;
        const KeyFile changed = keyringFile(u"Changed", dayOf2024(1), secretOf('a'), file.id());
        try {
            store.saveKeyFile(changed);
            ADD_FAILURE() << "saving into a read-only folder succeeded";
        } catch (const tavrel::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "The key file couldn’t be written to “" + folder.string() + "”: Permission denied.");
        }
        try {
            store.deleteKeyFile(file.id());
            ADD_FAILURE() << "deleting from a read-only folder succeeded";
        } catch (const tavrel::Failure& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "The key file couldn’t be deleted from “" + folder.string() + "”: Permission denied.");
        }
    }
    // Writable again, since entries of a 0500 folder can't be removed by its owner.
    fs::permissions(folder, fs::perms(0700));
    EXPECT_EQ(readFile(path), before);
    // The one entry is the original key file: the refused save left no partial or temporary file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The refused deletion must keep the secret too. Without it the remaining file would be a key
    // that can't be opened.
    EXPECT_NE(secrets.item(QString::fromStdString(file.id().string())), nullptr);
}

TEST_F(KeyStoreTest, DeletingRemovesTheFileUnderAnyNameAndTheSecretEvenWhenTheFileIsGone) {
    const KeyFile file = keyringFile(u"Key", dayOf2024(1), secretOf('a'));
    store.saveKeyFile(file);
    // A second file with the same id under a free name. Deleting goes by id, so it must take this
    // one as well, or the key would come back on the next listing.
    home.write(fs::relative(folder / "exported copy.tavrelkey", home.path()).string(), file.data());
    store.storeKeySecret(secretOf('a'), file.id(), u"Key");
    store.deleteKeyFile(file.id());
    EXPECT_TRUE(store.loadKeyFiles().empty());
    EXPECT_EQ(secrets.item(QString::fromStdString(file.id().string())), nullptr);

    // The secret is put back while no file exists. Deletion must not stop at the missing file, or
    // the secret would stay behind.
    store.storeKeySecret(secretOf('a'), file.id(), u"Key");
    store.deleteKeyFile(file.id());  // no file any more
    EXPECT_EQ(secrets.item(QString::fromStdString(file.id().string())), nullptr);
}

TEST_F(KeyStoreTest, SecretsAreFoundOnlyAsThirtyTwoBytesAndUnavailableIsNotAbsent) {
    const UUID id = UUID::random();
    const QString account = QString::fromStdString(id.string());
    EXPECT_EQ(store.loadKeySecret(id).outcome, SecretStore::Lookup::Outcome::absent);
    store.storeKeySecret(secretOf('s'), id, u"Q3 “plans”");
    ASSERT_NE(secrets.item(account), nullptr);
    EXPECT_EQ(secrets.item(account)->label, QStringLiteral("Corvane key: Q3 “plans”"));
    auto found = store.loadKeySecret(id);
    EXPECT_EQ(found.outcome, SecretStore::Lookup::Outcome::found);
    EXPECT_EQ(found.secret, secretOf('s'));
    // One byte short, one byte over and empty. The items are changed directly in the fake store,
    // past `storeKeySecret`, and each reads as absent instead of being handed on as a key.
    for (std::size_t length : {31u, 33u, 0u}) {
        secrets.items[{QStringLiteral("com.quarnel.Tavrel.key"), account}].secret =
            tavrel::crypto::SecretBytes(std::string(length, 'x'));
        EXPECT_EQ(store.loadKeySecret(id).outcome, SecretStore::Lookup::Outcome::absent) << length;
    }
    secrets.unavailable = true;
    // The loop left an item of length 0, which would read as absent, so this outcome can come only
    // from the store being unavailable. The two must stay distinct: one means no secret, the other
    // that nobody could look.
    EXPECT_EQ(store.loadKeySecret(id).outcome, SecretStore::Lookup::Outcome::unavailable);
}

TEST_F(KeyStoreTest, ReadingRefusesWhatIsNoRegularFileWithoutWaiting) {
    fs::create_directories(folder);
    // Nobody writes to this pipe, so a plain blocking open would never return.
    ASSERT_EQ(::mkfifo((folder / "pipe.tavrelkey").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {folder / "pipe.tavrelkey", "“pipe.tavrelkey” isn’t a regular file."},
        {folder, "“Keys” isn’t a regular file."},
        {folder / "gone.tavrelkey", "“gone.tavrelkey” couldn’t be read: No such file or directory."},
    };
    for (const auto& c : cases) {
        try {
            KeyStore::readRegularFile(qpath(c.path));
            ADD_FAILURE() << c.path;
        } catch (const tavrel::Failure& failure) {
            // The sentence names only the last part of the path, so the folder itself appears as
            // “Keys”.
            EXPECT_EQ(std::string(failure.what()), c.sentence);
        }
    }
    // A sparse file past the limit is refused before anything is read.
    const fs::path big = home.write("big.tavrelkey", "");
    fs::resize_file(big, static_cast<std::uintmax_t>(KeyStore::maxFileSize) + 1);
    EXPECT_THROW(KeyStore::readRegularFile(qpath(big)), tavrel::Failure);
}

}  // namespace
}  // namespace corvane::test
