// Scanning whole documents into review items, planned replacements, column kinds, warnings and
// conflicts.

#include "TavrelKit/swap/Scrubber.hpp"
#include "TavrelKit/swap/detail/Reserve.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/text/Text.hpp"
#include "support/TestKey.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace tavrel;
using text::u16;
using text::utf8;

namespace {

// Copies the bytes into a string of its own, so literals and temporaries can be passed. The
// default name carries the .csv extension, and the tests here leave it as it is.
Spreadsheet csv(std::string_view bytes, std::u16string name = u"people.csv") {
    return Spreadsheet(std::string(bytes), std::move(name));
}

// The name serves twice, as the path under scrubber/ and as the document's own name, so the
// document keeps the extension of the file it was read from.
Spreadsheet fixture(std::string_view name) {
    return Spreadsheet(corvane::test::fixture("scrubber/" + std::string(name)), u16(name));
}

// Changes one field of the default options, so a test using it differs from a plain scan only in
// how the first row with text is treated.
ScanOptions noHeader() {
    ScanOptions o;
    o.headerRow = false;
    return o;
}

// The pointer leads into scan.items, so the scan must outlive it and a temporary scan must not be
// passed. An unknown id gives null, which tests also use to show that something was not found.
const ReviewItem* item(const Scan& scan, std::u16string_view id) {
    for (const auto& i : scan.items)
        if (i.id == id) return &i;
    return nullptr;
}

// Keeps the order of scan.items, so comparing the result checks the order of the review list as
// well as what is in it.
std::vector<std::u16string> ids(const Scan& scan) {
    std::vector<std::u16string> out;
    for (const auto& i : scan.items) out.push_back(i.id);
    return out;
}

}  // namespace

TEST(ScrubberScan, OneValueInThreeCellsIsOneItem) {
    Spreadsheet doc = csv("Contact,Notes\n"
                          "ann@corp.example,first\n"
                          "x,write to ann@corp.example or ANN@CORP.EXAMPLE\n");
    ProjectKey key = corvane::test::testKey();
    Scan scan = Scrubber::scan(doc, key, {});
    const ReviewItem* ann = item(scan, u"email|ann@corp.example");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->count, 3);
    // A cell is sheet, row and column counted from zero, with the header as row 0, so the first
    // data row is row 1. The outer parentheses keep the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(ann->firstCell, (CellRef{0, 1, 0}));
    EXPECT_EQ(ann->text, u"ann@corp.example");
    EXPECT_FALSE(ann->alreadyInKey);
    EXPECT_EQ(scan.count(), 3);
    // One id per occurrence, not per distinct item: this cell holds the same address twice and
    // gives two ids. It has to stop the test on failure, because second[1] is read below.
    ASSERT_EQ(scan.itemIDs({0, 2, 1}).size(), 2u);
    // Each occurrence carries its own case: the capitals get a stand-in in capitals.
    auto second = scan.planned.at({0, 2, 1});
    EXPECT_EQ(second[1].text, text::uppercased(ann->standIn));
    EXPECT_EQ(*scan.preview({0, 1, 0}, u"ann@corp.example", {}), ann->standIn);
    EXPECT_EQ(scan.entriesByItem.at(ann->id).size(), 1u);
    // The user's key is not touched.
    EXPECT_EQ(key.count(), 0u);
}

// A shared text lives as long as its last copy, whichever thread lets it go.
TEST(SharedText, CopiesShareOneTextUntilTheLastGoes) {
    SharedText a(u"jane@corp.example"), empty;
    SharedText b = a, c;
    c = b;
    SharedText& same = c;
    // The text must survive its holder being assigned to itself. Letting go of the old text before
    // taking hold of the new would be wrong whenever this holder was the last.
    c = same;  // onto itself
    EXPECT_EQ(c.str().data(), a.str().data());  // one block
    SharedText moved = std::move(b);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(moved, u"jane@corp.example");
    // Only this holder lets go. The block stays, since c and moved still hold it, and both are
    // compared further down.
    a = empty;
    EXPECT_EQ(a, u"");
    EXPECT_EQ(SharedText(u""), SharedText());
    EXPECT_EQ(c, moved);
    // One character short, so a comparison that stopped at the shorter length would wrongly call
    // them equal.
    EXPECT_FALSE(c == SharedText(u"jane@corp.exampl"));

    std::vector<SharedText> copies(1000, c);
    // The thread captures a thousand copies of its own before it starts, then makes and drops a
    // thousand more while this thread clears its vector. The count of holders thus goes up and
    // down from two threads at once, and one lost step would free the text early or never.
    std::thread other([held = copies] { std::vector<SharedText> more(held.begin(), held.end()); });
    copies.clear();
    other.join();
    EXPECT_EQ(std::u16string(c.str()), u"jane@corp.example");
}

// Texts are cut from blocks their thread fills: each keeps its characters whatever the size,
// whichever thread made it (and has ended since) and whichever copies went before it.
TEST(SharedText, TextsOfEverySizeOutliveTheThreadsThatMadeThemAndEachOther) {
    // The text follows from size and seed alone, so the check can build it again instead of
    // keeping a second copy. Size 3 with seed 0 gives steps 0, 7 and 14, which is "aho".
    auto textOf = [](std::size_t size, std::size_t seed) {
        std::u16string t(size, u'a');
        for (std::size_t i = 0; i < size; ++i) t[i] = static_cast<char16_t>(u'a' + (i * 7 + seed) % 26);
        return t;
    };
    // Sizes around a block's rounding, many to a chunk, and past a chunk.
    const std::vector<std::size_t> sizes = {1, 2, 3, 4, 5, 31, 2000, 2100, 40000, 70000};
    // Sized before the threads start and never resized while they run, so each thread can fill its
    // own element without a lock.
    std::vector<std::vector<SharedText>> made(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < made.size(); ++t)
        threads.emplace_back([&, t] {
            // Ten sizes over 3000 texts give 300 of each per thread, mixed small and large. Adding
            // t to the seed makes the texts at the same n differ between threads, so a mix-up
            // between their blocks would show.
            for (std::size_t n = 0; n < 3000; ++n) made[t].emplace_back(textOf(sizes[n % sizes.size()], n + t));
        });
    // Joining makes the texts readable here, and it also ends the threads, so all that follows
    // works on texts whose makers are gone.
    for (auto& thread : threads) thread.join();
    // Every other text goes, then the rest are read back.
    for (auto& texts : made)
        for (std::size_t n = 0; n < texts.size(); n += 2) texts[n] = SharedText();
    for (std::size_t t = 0; t < made.size(); ++t)
        for (std::size_t n = 1; n < made[t].size(); n += 2)
            ASSERT_EQ(made[t][n].str(), textOf(sizes[n % sizes.size()], n + t)) << t << " " << n;
}

// Planned entries read as a map from item id to the key's entries at the listed places.
TEST(PlannedEntries, ReadAsAMapOfTheKeysEntries) {
    auto key = std::make_shared<ProjectKey>(corvane::test::testKey());
    key->add({EntryKind::firstName, u"Jane", u"Quinn"});
    key->add({EntryKind::lastName, u"Doe", u"Fenwick"});
    key->add({EntryKind::email, u"jane@corp.example", u"q@example.com"});
    PlannedEntries map(key);
    // The numbers are places in key->entries(), and their order is kept: {1, 0} reads back as the
    // last name followed by the first name.
    map.add(u"name|jane doe", {1, 0});
    map.add(u"email|jane@corp.example", {2});
    map.add(u"name|jane doe", {2});  // listed before: keeps its list
    // An empty list still lists the id. Below, at() returns an empty result for it but throws for
    // an id that was never added.
    map.add(u"name|nobody", {});

    // Four calls, three ids, because the repeated one added nothing.
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(u"name|jane doe"), (std::vector<ProjectKey::Entry>{key->entries()[1], key->entries()[0]}));
    EXPECT_TRUE(map.at(u"name|nobody").empty());
    EXPECT_FALSE(map.contains(u"email|x@y.example"));
    EXPECT_THROW(map.at(u"email|x@y.example"), std::out_of_range);
    std::vector<std::u16string> ids;
    for (const auto& [id, entries] : map) ids.emplace_back(id);
    // Iteration follows the order of adding. Sorted ids would put the email first.
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"name|jane doe", u"email|jane@corp.example", u"name|nobody"}));

    // One map reads from a copy of the key and the other from the key itself; both start without
    // ids.
    PlannedEntries same(std::make_shared<ProjectKey>(*key)), other(key);
    for (const auto& [id, entries] : map) same.add(id, {});
    EXPECT_NE(same, map);  // same ids, other entries
    same = PlannedEntries(key);
    same.add(u"name|jane doe", {1, 0});
    same.add(u"email|jane@corp.example", {2});
    same.add(u"name|nobody", {});
    EXPECT_EQ(same, map);
    other.add(u"name|jane doe", {1, 0});
    // Here the one listed id matches in full, but two are missing, so a comparison that only
    // walked the shorter map would pass it as equal.
    EXPECT_NE(other, map);

    // Ids shared with the planned replacements read the same, and a moved-from map starts again.
    PlannedEntries shared(key);
    const SharedText jane(u"name|jane doe");
    shared.addShared(jane, {1, 0});
    shared.addShared(SharedText(u"email|jane@corp.example"), {2});
    // Equal text from another SharedText object must be recognised as the id listed above, by its
    // characters and not by its block.
    shared.addShared(SharedText(u"name|jane doe"), {2});
    shared.addShared(SharedText(u"name|nobody"), {});
    EXPECT_EQ(shared, map);
    // The same address shows that the map holds on to the block it was given and does not copy the
    // characters.
    EXPECT_EQ(shared[0].first.data(), jane.str().data());
    PlannedEntries moved = std::move(shared);
    EXPECT_EQ(moved, map);
    // This id was listed before the move. A lookup left behind would take it for a repeat and add
    // nothing, so the size of 1 below shows that the old ids are really gone.
    shared.add(u"name|nobody", {});
    EXPECT_EQ(shared.size(), 1u);
    EXPECT_TRUE(shared.at(u"name|nobody").empty());
}

// Releasing a scan table must give its room back: an empty string moved into a string only
// copies its characters and keeps the room, which once left a cleared memo holding 24 MB.
TEST(ScanTables, ReleaseGivesBackTheRoomOfStringsVectorsAndWhatHoldsThem) {
    struct Held {
        std::u16string chars;
        std::vector<std::u16string> texts;
    };
    // Both members hold far more than an object can keep inside itself, so their room is on the
    // heap and can be seen to go.
    Held held{std::u16string(100'000, u'x'), std::vector<std::u16string>(1'000, std::u16string(64, u'y'))};
    detail::release(held);
    EXPECT_TRUE(held.chars.empty());
    // Not compared with zero, because an empty string may report the capacity of the small buffer
    // inside the object. An empty vector has no such buffer, hence the exact zero below.
    EXPECT_LT(held.chars.capacity(), 100u);
    EXPECT_EQ(held.texts.capacity(), 0u);

    std::vector<int> numbers(50'000, 1);
    detail::release(numbers);
    EXPECT_EQ(numbers.capacity(), 0u);
}

TEST(PlannedList, KeepsOneInPlaceAndGrowsCopiesAndMovesAsAVectorDoes) {
    auto planned = [](int i) {
        const std::u16string n = u16(std::to_string(i));
        return Scan::Planned{Range{std::size_t(i), std::size_t(i) + 1}, u"name|" + n, u"stand-in " + n, u"real " + n};
    };
    // The sizes take the list from empty through the single replacement kept in place to lists
    // that have grown, and each goes through every copy and move below.
    for (const int size : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(size);
        std::vector<Scan::Planned> expected;
        Scan::PlannedList list;
        for (int i = 0; i < size; ++i) {
            expected.push_back(planned(i));
            list.push_back(planned(i));
        }
        // A plain vector serves as the model. size() and empty() are compared apart from the
        // elements, since they could disagree with what the iterators walk over.
        auto same = [&](const Scan::PlannedList& l, const std::vector<Scan::Planned>& v) {
            return std::equal(l.begin(), l.end(), v.begin(), v.end()) && l.size() == v.size() && l.empty() == v.empty();
        };
        EXPECT_TRUE(same(list, expected));

        Scan::PlannedList copy = list;  // a copy grows on its own
        copy.push_back(planned(100));
        EXPECT_TRUE(same(list, expected));
        EXPECT_EQ(copy.size(), list.size() + 1);
        // The target holds one replacement more than the source, so assigning must also drop the
        // surplus.
        copy = list;
        EXPECT_EQ(copy, list);
        // Clearing the target before reading the source would leave nothing to copy here, as both
        // are the same list.
        copy = std::as_const(copy);  // onto itself
        EXPECT_EQ(copy, list);

        Scan::PlannedList moved = std::move(copy);
        EXPECT_TRUE(same(moved, expected));
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty and usable
        copy.push_back(planned(7));
        EXPECT_EQ(copy.size(), 1u);
        for (const int onto : {0, 1, 4}) {  // onto an empty list, one kept in place, and a grown one
            Scan::PlannedList target;
            for (int i = 0; i < onto; ++i) target.push_back(planned(50 + i));
            // The temporary copy makes this a move assignment. Whatever the target held, inside
            // itself or in grown room, must be let go exactly once and must not show through
            // afterwards.
            target = Scan::PlannedList(list);
            EXPECT_TRUE(same(target, expected)) << onto;
        }

        // A list's own replacement added to it while it grows.
        if (size > 0) {
            while (list.size() < list.capacity()) list.push_back(planned(200));
            // The list is full now, so this push has to find larger room while its argument still
            // refers to an element in the old. The element must be copied before the old room is
            // given up.
            list.push_back(list[0]);
            EXPECT_EQ(list[list.size() - 1], expected[0]);
        }
    }
    Scan::PlannedList list;
    // A refused size must throw before anything changes; the list stays empty.
    EXPECT_THROW(list.reserve(std::size_t(1) << 32), std::length_error);
    EXPECT_TRUE(list.empty());

    // One replacement of empty texts is still one, in place or moved, and room reserved first
    // is filled before the list grows.
    const Scan::Planned blank{Range{0, 0}, SharedText(), SharedText(), SharedText()};
    Scan::PlannedList one;
    one.push_back(blank);
    // Nothing in the replacement itself tells it from an unused place: its range is {0, 0} and its
    // texts are empty. A list that judged by its contents would report 0.
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], blank);
    Scan::PlannedList movedOne = std::move(one);
    EXPECT_EQ(movedOne, Scan::PlannedList{blank});
    EXPECT_TRUE(one.empty());  // NOLINT(bugprone-use-after-move)
    Scan::PlannedList reserved;
    reserved.reserve(3);
    // Exactly what was asked for, not rounded up, so the three pushes below fill it to the last
    // place without growing.
    EXPECT_EQ(reserved.capacity(), 3u);
    for (const int i : {0, 1, 2}) reserved.push_back(planned(i));
    EXPECT_EQ(reserved.capacity(), 3u);
    EXPECT_EQ(reserved, (Scan::PlannedList{planned(0), planned(1), planned(2)}));
}

TEST(CellLists, ReadAsAMapKeptInCellOrder) {
    const Scan::Planned planned{Range{0, 4}, u"name|jane", u"Ann", u"Jane"};
    Scan::CellLists lists;
    // append only adds after the last listed cell, while operator[] finds a cell or puts it where
    // it belongs. Both return the cell's list, ready to be filled.
    lists.append({0, 1, 2}).push_back(planned);
    // Listed with nothing in it, which is not the same as missing: at() finds this cell below but
    // throws for one that was never listed.
    lists.append({0, 3, 0});
    lists[{0, 1, 0}].push_back(planned);  // before the others: put in its place
    lists[{1, 0, 0}];
    EXPECT_EQ((lists[{0, 1, 2}].size()), 1u);  // listed: no second list
    // Row 2 would fit between listed cells, but append does not look for a place. The last cell is
    // {1, 0, 0} by now, and anything that does not come after it is refused.
    EXPECT_THROW((lists.append({0, 2, 0})), std::invalid_argument);
    // Equal to the last cell is refused as well, so the order is strict and no cell can be listed
    // twice.
    EXPECT_THROW((lists.append({1, 0, 0})), std::invalid_argument);

    std::vector<CellRef> cells;
    for (const auto& [cell, list] : lists) cells.push_back(cell);
    // Sheet counts first, then row, then column: {0, 1, 2} comes before {0, 3, 0}, although its
    // column is higher.
    EXPECT_EQ(cells, (std::vector<CellRef>{{0, 1, 0}, {0, 1, 2}, {0, 3, 0}, {1, 0, 0}}));
    EXPECT_EQ((lists.at({0, 1, 0})), Scan::PlannedList{planned});
    EXPECT_TRUE((lists.at({0, 3, 0}).empty()));
    EXPECT_THROW((lists.at({0, 2, 0})), std::out_of_range);
    // One cell before the first and, below, one after the last: a search must not run off either
    // end or settle for the nearest cell.
    EXPECT_TRUE((lists.find({0, 0, 9}) == lists.end()));
    EXPECT_TRUE((lists.find({2, 0, 0}) == lists.end()));

    Scan::CellLists same;
    // Works with append because cells was read in order; a shuffled list would throw.
    for (const CellRef& cell : cells) same.append(cell) = lists.at(cell);
    EXPECT_EQ(same, lists);
    same[{0, 3, 0}].push_back(planned);
    EXPECT_NE(same, lists);
}

TEST(CellLists, ManyAddedAtOnceInAnyOrderOfPieces) {
    const Scan::Planned planned{Range{0, 4}, u"name|jane", u"Ann", u"Jane"};
    // The pieces are made last to first, as threads may make them.
    auto backwards = [](std::size_t n, const auto& make) {
        // The runner decides in which order the pieces are made but must cover every index once.
        // For 5000 it calls make(4300, 5000) first and make(0, 100) last; for 0 it never calls
        // make.
        for (std::size_t end = n; end > 0;) {
            // The test comes before the subtraction, because an unsigned end below 700 would wrap
            // round to a huge number.
            const std::size_t begin = end > 700 ? end - 700 : 0;
            make(begin, end);
            end = begin;
        }
    };
    Scan::CellLists lists;
    lists.append({0, 0, 5}).push_back(planned);
    // Past several blocks of lists.
    lists.appendMany(
        5000,
        [](std::size_t i) {
            // Rows start at 1 since row 0 is already listed, and the new cells must follow the
            // last one. Index 4999 gives row 5000.
            return CellRef{0, static_cast<int64_t>(i + 1), 0};
        },
        backwards);
    ASSERT_EQ(lists.size(), 5001u);
    int64_t row = 0;
    for (const auto& [cell, list] : lists) {
        // Row 0 holds the cell appended alone, in column 5; the others are in column 0, and their
        // lists start empty.
        EXPECT_EQ(cell, (CellRef{0, row, row == 0 ? 5 : 0}));
        EXPECT_EQ(list.size(), row == 0 ? 1u : 0u);
        ++row;
    }
    lists.appendMany(
        0, [](std::size_t) { return CellRef{}; }, backwards);
    EXPECT_EQ(lists.size(), 5001u);

    // Each case breaks the order in one spot. Row 5000 is already the last one listed. In the
    // second case index 2500 would be row 8500 but becomes 8498, behind its neighbour at 8499. In
    // the third, index 1 falls back from 6001 to 6000, the row of index 0.
    const struct {
        const char* what;
        std::size_t n;
        int64_t firstRow;
        std::size_t moved;  // the cell moved back by `back` rows
        int64_t back;
    } refused[] = {
        {"first not after the last listed", 3, 5000, 0, 0},
        {"out of order among the new", 3000, 6000, 2500, 2},
        {"a cell twice", 3, 6000, 1, 1},
    };
    for (const auto& c : refused) {
        auto cellOf = [&](std::size_t i) {
            const auto row = c.firstRow + static_cast<int64_t>(i);
            return CellRef{0, i == c.moved ? row - c.back : row, 0};
        };
        EXPECT_THROW(lists.appendMany(c.n, cellOf, backwards), std::invalid_argument) << c.what;
        // A refused batch must leave nothing behind, even though its pieces may be made in any
        // order and the bad cell lies in the middle.
        EXPECT_EQ(lists.size(), 5001u) << c.what;
    }

    // Put in its place among many, and copied whole.
    lists[{0, 2500, 1}].push_back(planned);
    // Rows 0 to 2500 have one cell each and take places 0 to 2500, so the new cell in row 2500
    // lands at 2501 and the later ones move up by one.
    EXPECT_EQ(lists.begin()[2501].first, (CellRef{0, 2500, 1}));
    EXPECT_EQ((lists.at({0, 2501, 0})), Scan::PlannedList{});
    EXPECT_EQ((lists.at({0, 2500, 1})), Scan::PlannedList{planned});
    Scan::CellLists copy = lists;
    EXPECT_EQ(copy, lists);
    // Changing the copy must not reach back into the original, which stays as it was until the
    // move below replaces it.
    copy[{0, 5000, 0}].push_back(planned);
    EXPECT_NE(copy, lists);
    lists = std::move(copy);
    EXPECT_EQ((lists.at({0, 5000, 0}).size()), 1u);
}

TEST(ScrubberScan, NamesComeBeforeEarlierEmails) {
    Spreadsheet doc = csv("Email,Name\nzed@corp.example,Jane Doe\nann@corp.example,John Smith\n");
    Scan scan = Scrubber::scan(doc, corvane::test::testKey(), {});
    // Names lead although the emails stand in an earlier column. Within a kind the order is that
    // of the document, not the alphabet, so zed stays before ann.
    EXPECT_EQ(ids(scan), (std::vector<std::u16string>{u"name|jane doe", u"name|john smith", u"email|zed@corp.example",
                                                      u"email|ann@corp.example"}));
    // Columns are keyed by sheet and column, without a row.
    EXPECT_EQ(scan.columns.at({0, 0}), ColumnKind::email);
    EXPECT_EQ(scan.columns.at({0, 1}), ColumnKind::fullName);
    EXPECT_EQ(scan.itemsOf(ValueKind::email).size(), 2u);
    auto found = scan.found({0, 1, 1});
    ASSERT_EQ(found.size(), 1u);
    // Ranges end one past the last character: "Jane Doe" has eight, hence {0, 8}.
    EXPECT_EQ(found[0], (std::pair<Range, ValueKind>{Range{0, 8}, ValueKind::name}));
}

TEST(ScrubberScan, SameKeySameScanOtherSecretOtherStandIns) {
    Spreadsheet doc = csv("Name,Email,Phone,Notes\n"
                          "Jane Doe,jane@corp.example,(415) 867-5309,Met Jane Doe and her brother at 12 Main St\n"
                          "John Smith,john@corp.example,415-867-5310,\n");
    Scan a = Scrubber::scan(doc, corvane::test::testKey(), {}), b = Scrubber::scan(doc, corvane::test::testKey(), {});
    Scan c = Scrubber::scan(doc, corvane::test::testKey(u"Clinic", 100), {});
    EXPECT_EQ(a.items, b.items);
    EXPECT_EQ(a.planned, b.planned);
    EXPECT_EQ(a.entriesByItem, b.entriesByItem);
    ASSERT_EQ(a.items.size(), c.items.size());
    int differ = 0;
    for (std::size_t i = 0; i < a.items.size(); ++i) differ += a.items[i].standIn != c.items[i].standIn;
    EXPECT_EQ(differ, static_cast<int>(a.items.size()));
    // The name in the notes is the same item as in the name column, and lies in free text.
    const ReviewItem* jane = item(a, u"name|jane doe");
    ASSERT_NE(jane, nullptr);
    EXPECT_EQ(jane->count, 2);
    EXPECT_TRUE(jane->inFreeText);
    EXPECT_EQ(a.freeTextCells, 1);
}

TEST(ScrubberScan, HeaderRowIsTheFirstRowWithText) {
    Spreadsheet doc = csv("\n,\nName,Email\nJane Doe,jane@corp.example\n \t,\n");
    Scan scan = Scrubber::scan(doc, corvane::test::testKey(), {});
    EXPECT_EQ(scan.headers.at({0, 0}), u"Name");
    EXPECT_EQ(scan.headers.at({0, 1}), u"Email");
    EXPECT_EQ(scan.dataRows, 1);  // empty rows, the header and a row of blanks do not count
    EXPECT_EQ(scan.items.size(), 2u);

    // Without a header the row "Name,Email" becomes data, so there are two data rows and the
    // header texts are empty. The rows without text still do not count.
    Scan all = Scrubber::scan(doc, corvane::test::testKey(), noHeader());
    EXPECT_EQ(all.headers.at({0, 0}), u"");
    EXPECT_EQ(all.dataRows, 2);
    EXPECT_EQ(all.guessed.size(), 2u);
}

TEST(ScrubberScan, ARowOfSpacesIsBlankForTheHeaderAndTheCountAlike) {
    // A row of spaces and tabs above the header is neither the header nor a data row, and the
    // scan counts the rows the document counts.
    for (const char* text : {" ,  \nName,Email\nJane Doe,jane@corp.example\n",
                             "\u00A0\nName\nJane Doe\n", "\t\n \nName\nJane Doe\n"}) {
        Spreadsheet doc = csv(text);
        // The second text has only a no-break space in its first row, so blank has to mean more
        // than the ASCII space and tab.
        Scan scan = Scrubber::scan(doc, corvane::test::testKey(), {});
        EXPECT_EQ(scan.headers.at({0, 0}), u"Name") << text;
        EXPECT_EQ(scan.dataRows, 1) << text;
        EXPECT_EQ(scan.dataRows, doc.dataRowCount()) << text;
    }
}

TEST(ScrubberScan, ChosenKindsOverrideGuessesAndSkipStillReservesWords) {
    Spreadsheet doc = csv("Notes,Other\nAdele wrote,jane@corp.example\nplain words here,x\n");
    ProjectKey key = corvane::test::testKey();
    key.add({EntryKind::firstName, u"Jane", u"Adele"});
    ScanOptions options;
    options.columnKinds[{0, 0}] = ColumnKind::skip;
    Scan scan = Scrubber::scan(doc, key, options);
    // A chosen kind is reported like a guessed one; only its absence from guessed tells them
    // apart. The other column counts as guessed even though the guess came to nothing more than
    // autoDetect.
    EXPECT_EQ(scan.columns.at({0, 0}), ColumnKind::skip);
    EXPECT_FALSE(scan.guessed.contains({0, 0}));
    EXPECT_TRUE(scan.guessed.contains({0, 1}));  // guessed, as auto
    EXPECT_EQ(scan.columns.at({0, 1}), ColumnKind::autoDetect);
    EXPECT_TRUE(scan.planned.find({0, 1, 0}) == scan.planned.end());
    // A skipped word still counts as a word of the document.
    EXPECT_EQ(scan.conflicts, std::vector<std::u16string>{u"Adele"});
}

TEST(ScrubberScan, ConflictsAreKeyStandInsUsedAsOrdinaryWords) {
    ProjectKey key = corvane::test::testKey();
    key.add({EntryKind::firstName, u"Jane", u"Adele"});
    key.add({EntryKind::lastName, u"Doe", u"\u00c5berg"});
    key.add({EntryKind::city, u"Springfield", u"Zenith"});
    key.add({EntryKind::firstName, u"Mary", u"\U0001D400bc"});
    key.add({EntryKind::firstName, u"Ann", u"\uFF41bc"});
    // Words as the document writes them; listed as the key stores them, in code-point order.
    Spreadsheet doc = csv("Notes\nzenith and adele and \u00e5berg and \U0001D400BC and \uFF41bc\n");
    Scan scan = Scrubber::scan(doc, key, {});
    // Code-point order differs from comparing UTF-16 units. U+1D400 is stored as a surrogate pair
    // starting with 0xD835, which is below 0xFF41, so a plain string comparison would swap the
    // last two.
    EXPECT_EQ(scan.conflicts,
              (std::vector<std::u16string>{u"Adele", u"Zenith", u"\u00c5berg", u"\uFF41bc", u"\U0001D400bc"}));
    // Part of a detected name, the word is not a conflict.
    Scan named = Scrubber::scan(csv("Name\nAdele Smith\nJane Doe\n"), key, {});
    EXPECT_TRUE(named.conflicts.empty());
}

TEST(ScrubberScan, DroppedFindingsStillCountAsFindingWords) {
    ProjectKey key = corvane::test::testKey();
    key.add({EntryKind::firstName, u"Zed", u"J"});
    Spreadsheet doc = csv("Notes\nJ is here\n");
    EXPECT_EQ(Scrubber::scan(doc, key, {}).conflicts, std::vector<std::u16string>{u"J"});
    ScanOptions options;
    options.extraTerms = {{u"J", ValueKind::name}};  // a one-letter name has no parts: nothing to replace
    Scan scan = Scrubber::scan(doc, key, options);
    EXPECT_TRUE(scan.items.empty());
    EXPECT_TRUE(scan.conflicts.empty());
}

TEST(ScrubberScan, KnownNamesInShortAutoCellsAreNotFreeText) {
    Spreadsheet doc = csv("Name,Notes\nJane Doe,saw Jane Doe\nJohn Smith,told John Smith everything about it\n");
    Scan scan = Scrubber::scan(doc, corvane::test::testKey(), {});
    EXPECT_EQ(scan.columns.at({0, 1}), ColumnKind::autoDetect);
    EXPECT_EQ(item(scan, u"name|jane doe")->count, 2);
    // The flag follows the length of the cell, not the kind of its column. These cells show three
    // words counting as short and six as free text; where the line runs in between is not tested
    // here.
    EXPECT_FALSE(item(scan, u"name|jane doe")->inFreeText);  // three words
    EXPECT_TRUE(item(scan, u"name|john smith")->inFreeText);
    EXPECT_EQ(scan.freeTextCells, 1);
}

TEST(ScrubberScan, KnownNamesComeFromTheKeyToo) {
    ProjectKey key = corvane::test::testKey();
    key.add({EntryKind::lastName, u"Okafor", u"Brandt"});
    // No column names anyone here, so the lower-case sentence can only yield this name through the
    // key.
    Scan scan = Scrubber::scan(csv("Notes\nthe Okafor file is late again\n"), key, {});
    const ReviewItem* okafor = item(scan, u"name|okafor");
    ASSERT_NE(okafor, nullptr);
    EXPECT_TRUE(okafor->alreadyInKey);
    EXPECT_EQ(okafor->standIn, u"Brandt");
    EXPECT_TRUE(okafor->inFreeText);
}

TEST(ScrubberScan, MarkedNamesAreAdded) {
    Spreadsheet doc = csv("Notes\nask zorblat about it\n");
    ScanOptions options;
    // Marked names are tied to a single cell by sheet, row and column.
    options.cellNames[{0, 1, 0}] = {u"zorblat"};
    Scan scan = Scrubber::scan(doc, corvane::test::testKey(), options);
    ASSERT_EQ(scan.items.size(), 1u);
    EXPECT_EQ(scan.items[0].id, u"name|zorblat");
    EXPECT_EQ(scan.found({0, 1, 0})[0].first, (Range{4, 11}));
}

// A text met again in a typed column reuses what was found for it; a cell with marked names
// neither reuses nor lends its findings.
TEST(ScrubberScan, RepeatedTypedTextsPlanLikeTheirFirst) {
    Spreadsheet doc = csv("Customer,Email,Notes\n"
                          "Ann Lee,ann@corp.example Zorblat,x\n"
                          "Ann Lee,ann@corp.example Zorblat,x\n"
                          "Ann Lee,ann@corp.example Zorblat,x\n"
                          "Ann Lee,ann@corp.example Zorblat,x\n"
                          "-,-,x\n"
                          "-,-,x\n");
    ScanOptions options;
    // Rows 1 and 3 are marked while rows 2 and 4 hold the very same text unmarked, so a result
    // reused across that line would show in the counts.
    options.cellNames[{0, 1, 1}] = {u"Zorblat"};
    options.cellNames[{0, 3, 1}] = {u"Zorblat"};
    Scan scan = Scrubber::scan(doc, corvane::test::testKey(), options);
    EXPECT_EQ(item(scan, u"name|ann lee")->count, 4);
    EXPECT_EQ(item(scan, u"email|ann@corp.example")->count, 4);
    // Four cells hold the word but only the two marked ones count it.
    EXPECT_EQ(item(scan, u"name|zorblat")->count, 2);
    for (int64_t row : {2, 3, 4}) EXPECT_EQ(scan.planned.at({0, row, 0}), scan.planned.at({0, 1, 0})) << row;
    // The address and the marked name; the same text in the unmarked row below has only the
    // address.
    EXPECT_EQ(scan.found({0, 1, 1}).size(), 2u);
    EXPECT_EQ(scan.found({0, 2, 1}).size(), 1u);
    EXPECT_EQ(scan.planned.at({0, 3, 1}), scan.planned.at({0, 1, 1}));
    EXPECT_EQ(scan.planned.at({0, 4, 1}), scan.planned.at({0, 2, 1}));
    // A text without findings gives no plan when first met, nor when it is met again in the next
    // row.
    EXPECT_EQ(scan.plannedFor(CellRef{0, 5, 0}), nullptr);
    EXPECT_EQ(scan.plannedFor(CellRef{0, 6, 1}), nullptr);
}

TEST(ScrubberScan, WordDocumentsHaveNoHeaderAndNoGuesses) {
    CORVANE_REQUIRE_PYTHON("docx");
    Spreadsheet doc = fixture("letter.docx");
    Scan scan = Scrubber::scan(doc, corvane::test::testKey(), {});
    EXPECT_TRUE(scan.guessed.empty());
    for (const auto& [id, kind] : scan.columns) EXPECT_EQ(kind, ColumnKind::autoDetect);
    EXPECT_EQ(scan.headers.at({0, 0}), u"");
    EXPECT_NE(item(scan, u"email|jane.doe@corp.example"), nullptr);
    EXPECT_NE(item(scan, u"name|jane doe"), nullptr);
    // Phone ids hold the digits alone, so different ways of writing a number can come to one item.
    EXPECT_NE(item(scan, u"phone|4158675309"), nullptr);
    // Row 0 is scanned like any other, as there is no header to set aside.
    EXPECT_EQ(item(scan, u"name|jane doe")->firstCell, (CellRef{0, 0, 0}));
}

TEST(ScrubberScan, WorkbookCellsPastTheHundredThousandthRowAndLooseStrings) {
    Spreadsheet doc = fixture("people.xlsx");
    Scan scan = Scrubber::scan(doc, corvane::test::testKey(), {});
    const ReviewItem* late = item(scan, u"email|late.row@corp.example");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->firstCell, (CellRef{0, 100004, 1}));
    // The loose text is planned once although the table holds it twice; its item counts it there.
    const ReviewItem* jane = item(scan, u"email|jane.doe@corp.example");
    ASSERT_NE(jane, nullptr);
    EXPECT_EQ(jane->count, 2);
    EXPECT_EQ(item(scan, u"name|jane doe")->count, 3);  // name column, notes and the second sheet
    ASSERT_EQ(scan.loosePlanned.size(), 1u);
    // Loose texts belong to no cell, so their plans are keyed by the text itself.
    EXPECT_EQ(scan.loosePlanned.begin()->first, u"Forward to jane.doe@corp.example today");
    EXPECT_EQ(scan.loosePlanned.begin()->second.size(), 1u);
    // Numbers are shown but never scanned.
    EXPECT_TRUE(scan.planned.find({0, 3, 2}) == scan.planned.end());
    EXPECT_EQ(scan.columns.at({0, 0}), ColumnKind::fullName);
    EXPECT_EQ(scan.columns.at({0, 3}), ColumnKind::autoDetect);
    // Only rows with something in them count, although the last address lies beyond row 100,000.
    EXPECT_EQ(scan.dataRows, 7);
}

TEST(ScrubberScan, StoredNumberPhonesWarnOncePerLabelInTheGivenLocale) {
    Spreadsheet doc = fixture("phones.xlsx");
    ScanOptions options;
    options.columnKinds[{0, 2}] = ColumnKind::phone;
    // Starts with the closing quotation mark, because the expected warnings put the count and the
    // column's label in front of it.
    const std::u16string tail =
        u"\u201D are stored as numbers, which aren\u2019t changed. In Excel, format that column as Text and type "
        u"them again, or save the sheet as CSV.";
    // The locale changes only how the count is grouped, with a comma or a point; the sentence
    // stays the same.
    struct Case { const char* locale; std::u16string phone, c; } cases[] = {
        {"en_US", u"1,234", u"1,000"},
        {"de_DE", u"1.234", u"1.000"},
    };
    for (const auto& c : cases) {
        Scan scan = Scrubber::scan(doc, corvane::test::testKey(), options, c.locale);
        // The workbook's own warnings come first.
        EXPECT_EQ(scan.warnings, (std::vector<std::u16string>{u"The workbook\u2019s author field (File \u203A "
                                                             u"Properties) isn\u2019t changed.",
                                                             c.c + u" phone numbers in \u201CC" + tail,
                                                             c.phone + u" phone numbers in \u201CPhone" + tail}))
            << c.locale;
    }
}

TEST(ScrubberScan, ApplyPlannedSkipsWhatNoLongerFits) {
    // Ranges refer to the text as it was scanned: in "Jane met Doe" the names lie at 0 to 4 and 9
    // to 12.
    Scan::PlannedList list = {
        {Range{0, 4}, u"name|jane", u"Mara", u"Jane"},
        {Range{9, 12}, u"name|doe", u"Obi", u"Doe"},
    };
    // Each replacement is judged by itself, so one that no longer fits does not hold back the
    // other. When none is made the text is absent, not a copy of the input.
    struct Case { std::u16string text; ItemIDSet excluded; std::optional<std::u16string> out; int64_t count; } cases[] = {
        {u"Jane met Doe", {}, u"Mara met Obi", 2},
        {u"Jane met Doe", {u"name|doe"}, u"Mara met Doe", 1},
        {u"Jane met Doe", {u"name|doe", u"name|jane"}, std::nullopt, 0},
        {u"Jane met Do", {}, u"Mara met Do", 1},     // ends one unit beyond the text
        {u"Jane met Doe!", {}, u"Mara met Obi!", 2},
        {u"June met Doe", {}, u"June met Obi", 1},   // the text in the range changed
        {u"Jane met Rae", {}, u"Mara met Rae", 1},
    };
    for (const auto& c : cases) {
        auto r = Scrubber::applyPlanned(&list, c.text, c.excluded);
        EXPECT_EQ(r.text, c.out) << utf8(c.text);
        EXPECT_EQ(r.count, c.count) << utf8(c.text);
    }
    // A null list is allowed and means no replacements; plannedFor returns null for a cell without
    // any.
    EXPECT_EQ(Scrubber::applyPlanned(nullptr, u"Jane", {}).count, 0);
    // The same replacement twice is made once.
    Scan::PlannedList twice = {list[0], list[0]};
    auto r = Scrubber::applyPlanned(&twice, u"Jane", {});
    EXPECT_EQ(r.text, u"Mara");
    EXPECT_EQ(r.count, 1);
}

TEST(ScrubberScan, CellWithoutPlansGivesNothing) {
    Scan scan = Scrubber::scan(csv("Name\nJane Doe\n"), corvane::test::testKey(), {});
    // The header cell has no plans. Each of these calls must answer with nothing and not throw, as
    // at() does for a missing cell.
    EXPECT_TRUE(scan.found({0, 0, 0}).empty());
    EXPECT_TRUE(scan.itemIDs({0, 0, 0}).empty());
    EXPECT_FALSE(scan.preview({0, 0, 0}, u"Name", {}).has_value());
    // This cell does have a plan, but its only item is excluded, and that reads the same as having
    // none.
    EXPECT_FALSE(scan.preview({0, 1, 0}, u"Jane Doe", {u"name|jane doe"}).has_value());
}

TEST(ScrubberScan, ReviewItemHashAndOptionEquality) {
    ReviewItem a{u"name|x", ValueKind::name, u"X", u"Y", 1, CellRef{0, 1, 2}, false, false};
    ReviewItem b = a;
    EXPECT_EQ(std::hash<ReviewItem>{}(a), std::hash<ReviewItem>{}(b));
    // The first cell is optional, and its absence must count in both the comparison and the hash.
    b.firstCell.reset();
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<ReviewItem>{}(a), std::hash<ReviewItem>{}(b));

    ScanOptions x, y;
    // The same name spelled with one code point and with a letter plus a combining accent: four
    // UTF-16 units against five. Options compare them as equal, which a plain comparison of the
    // strings would not.
    x.cellNames[{0, 1, 1}] = {u"Jos\u00e9"};
    y.cellNames[{0, 1, 1}] = {u"Jose\u0301"};
    EXPECT_EQ(x, y);
    y.headerRow = false;
    EXPECT_NE(x, y);
}
