// setup.bin files written by other programs, sound or damaged, through load and save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "config/SetupBytes.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

using test::SetupBytes;
using test::TempDir;

// This is the same template record as in ConfigStoreTest. Each copy sits in its own translation
// unit's anonymous namespace, so the two do not clash.
SetupBytes::Entry TemplateEntry() {
    return {u"192.168.0.1", u"192.0.2.1", u"000000000000", 5400, u"NEW", u"", u"", 0, 1};
}

// Each test has its own TempDir. The store is declared last, so path and list exist before it is
// built.
class SetupFileTest : public ::testing::Test {
protected:
    // Replaces setup.bin with the given bytes and returns the result of Load, true only when the
    // file was accepted.
    bool LoadBytes(const std::vector<uint8_t>& bytes) {
        TempDir::WriteFile(path, bytes);
        return store.Load();
    }

    TempDir dir;
    std::string path = dir / "setup.bin";
    DvrList list;
    ConfigStore store{path, &list};
};

// The reserved block is filled with (i * 7 + 3) modulo 256, for example 3, 10, 17 and, at i = 37,
// 262 - 256 = 6. A save that wrote zeros or shifted the block would then differ. The entries also
// carry values the program does not produce: port -1 and 70000, connect type 5, and
// reservedInteger -5.
TEST_F(SetupFileTest, AFileFromAnotherProgramSurvivesLoadAndSaveByteForByte) {
    std::vector<uint8_t> reserved(SetupBytes::kReservedBytes);
    for (size_t i = 0; i < reserved.size(); ++i) {
        reserved[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // The last character lies outside the Basic Multilingual Plane, so it takes two char16_t units
    // as a surrogate pair.
    const std::u16string farAway = u"B\u00fcro \u6771\u4eac \U0001F4F7";  // Büro 東京 📷
    // 99 units is the most a text may hold. Each unit here is a non-ASCII character.
    const std::u16string longest(99, u'\u00e9');
    SetupBytes file;
    file.Text(u"1.1").Raw(reserved).U16(4);
    file.Text(u"NEW").U16(1).EntryRecord(TemplateEntry());
    file.Text(u"Home").U16(2);
    file.EntryRecord({u"10.1.2.3", u"198.51.100.7", u"A1B2C3D4E5F6", 9000, u"Home", u"kept",
                      u"s3cret", 7, CONNECT_MAC});
    file.EntryRecord({u"10.9.9.9", u"", u"", -1, u"Second", u"", u"pw", -5, 5});
    file.Text(farAway).U16(1).EntryRecord(
        {u"127.0.0.1", u"", u"", 70000, farAway, u"", farAway, 0, CONNECT_STATIC_IP});
    file.Text(longest).U16(1).EntryRecord(
        {longest, longest, longest, 1, longest, longest, longest, 1, 1});

    // The first item's template fields are loaded as well, so Count is 4 and the three items
    // checked are at indices 1 to 3.
    ASSERT_TRUE(LoadBytes(file.bytes()));
    ASSERT_EQ(store.Count(), 4);
    const DvrListItem& home = *store.ItemAt(1);
    ASSERT_EQ(home.entries.size(), 2u);
    EXPECT_EQ(home.entries[0].mac, u"A1B2C3D4E5F6");
    EXPECT_EQ(home.entries[0].reservedText, u"kept");
    EXPECT_EQ(home.entries[0].reservedInteger, 7);
    EXPECT_EQ(home.entries[0].connectType, CONNECT_MAC);
    EXPECT_EQ(home.entries[1].port, -1);
    EXPECT_EQ(home.entries[1].connectType, 5);
    EXPECT_EQ(store.NameAt(2), farAway);
    EXPECT_EQ(store.ItemAt(2)->entries[0].port, 70000);
    EXPECT_EQ(store.NameAt(3), longest);

    ASSERT_TRUE(store.Save());
    // Byte-for-byte equality shows that Save writes back the reserved block, unknown connect
    // types, reservedText and reservedInteger exactly as they were read.
    EXPECT_EQ(TempDir::ReadFile(path), file.bytes());
}

class SetupFileVersion : public SetupFileTest,
                         public ::testing::WithParamInterface<std::u16string> {};

// Each parameter is a version text other than "1.1". Load returns false, the list holds only the
// template, the reserved bytes are not taken from the file (0, not 0xAA), and the file stays as it
// is.
TEST_P(SetupFileVersion, AnotherVersionIsIgnoredLikeAMissingFile) {
    SetupBytes file;
    file.Text(GetParam()).Raw(std::vector<uint8_t>(SetupBytes::kReservedBytes, 0xAA)).U16(1);
    file.Text(u"Home").U16(1).EntryRecord(TemplateEntry());

    EXPECT_FALSE(LoadBytes(file.bytes()));
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(store.NameAt(0), u"NEW");
    EXPECT_EQ(list.reserved[0], 0);
    EXPECT_EQ(TempDir::ReadFile(path), file.bytes()) << "replaced only by the next save";
}

// Versions are compared exactly: "1.10", a trailing space and an empty text are each rejected.
INSTANTIATE_TEST_SUITE_P(Table, SetupFileVersion,
                         ::testing::Values(u"1.0", u"1.10", u"", u"1.1 ", u"2.1"));

// One damaged file: what the list holds after loading it.
struct DamagedCase {
    const char* label;
    std::vector<uint8_t> bytes;
    // Item names in list order after loading.
    std::vector<std::u16string> names;
    // The entry count of each item, in the same order as names.
    std::vector<size_t> entryCounts;
    std::u16string lastAddress;  // entry 0 of the last item
};

// Drops the last cutBy bytes of the built file.
std::vector<uint8_t> Truncated(const SetupBytes& file, size_t cutBy) {
    return file.Cut(file.bytes().size() - cutBy);
}

SetupBytes::Entry HomeEntry() {
    return {u"10.0.0.1", u"", u"", 5400, u"Home", u"", u"", 0, 1};
}

std::vector<DamagedCase> DamagedCases() {
    std::vector<DamagedCase> cases;
    SetupBytes two;
    two.Header().U16(2).Text(u"NEW").U16(1).EntryRecord(TemplateEntry());
    two.Text(u"Home").U16(1).EntryRecord(HomeEntry());

    // The version text takes 8 bytes, so a cut at 100 lands inside the 4256-byte reserved block.
    // Only the template remains.
    cases.push_back({"CutInsideTheReservedBlock", two.Cut(100), {u"NEW"}, {1}, u"192.168.0.1"});
    // 8 + 4256 = 4264 bytes hold the whole header but not the item count.
    cases.push_back({"CutBeforeTheItemCount", two.Cut(8 + 4256), {u"NEW"}, {1}, u"192.168.0.1"});
    // The connect type's 4 bytes are missing: the entry keeps what came before it.
    cases.push_back(
        {"CutInsideTheLastEntry", Truncated(two, 2), {u"NEW", u"Home"}, {1, 1}, u"10.0.0.1"});
    // The file ends right after the name "Home". The item is still kept, with one entry whose
    // address is empty.
    SetupBytes afterName;
    afterName.Header().U16(2).Text(u"NEW").U16(1).EntryRecord(TemplateEntry()).Text(u"Home");
    cases.push_back({"CutAfterAName", afterName.bytes(), {u"NEW", u"Home"}, {1, 1}, u""});

    // The count promises 65535 items but only one follows. Reading stops at the end of the bytes,
    // and the list keeps the one item.
    SetupBytes manyItems;
    manyItems.Header().U16(0xFFFF).Text(u"NEW").U16(1).EntryRecord(TemplateEntry());
    cases.push_back({"ItemCountPromisesMore", manyItems.bytes(), {u"NEW"}, {1}, u"192.168.0.1"});

    // The entry count promises 65535 entries, yet the item keeps the one entry that is present.
    SetupBytes manyEntries;
    manyEntries.Header().U16(1).Text(u"NEW").U16(0xFFFF).EntryRecord(TemplateEntry());
    cases.push_back({"EntryCountPromisesMore", manyEntries.bytes(), {u"NEW"}, {1}, u"192.168.0.1"});

    // The middle item has an entry count of 0. It gets one empty entry, and reading goes on to
    // "Home".
    SetupBytes noEntries;
    noEntries.Header().U16(3).Text(u"NEW").U16(1).EntryRecord(TemplateEntry());
    noEntries.Text(u"Empty").U16(0).Text(u"Home").U16(1).EntryRecord(HomeEntry());
    cases.push_back({"ItemWithoutEntriesGetsOneEmptyEntry",
                     noEntries.bytes(),
                     {u"NEW", u"Empty", u"Home"},
                     {1, 1, 1},
                     u"10.0.0.1"});

    // The byte count 65535 is followed by only 4 bytes. The name becomes "AB" from those, and with
    // no entry data left the entry's address stays empty.
    SetupBytes hugeText;
    hugeText.Header().U16(1).U16(0xFFFF).Raw({'A', 0, 'B', 0});
    cases.push_back({"TextCountPastTheEnd", hugeText.bytes(), {u"AB"}, {1}, u""});

    // 250 bytes: the name keeps its room of 99 units, the reading stays in step.
    SetupBytes longText;
    // 250 bytes are 125 units. The first 99 are kept and the other 26 are skipped, so the entry
    // count that follows is read from the right place.
    longText.Header().U16(1).U16(250);
    for (int i = 0; i < 125; ++i) {
        longText.U16(u'n');
    }
    longText.U16(1).EntryRecord(HomeEntry());
    cases.push_back(
        {"TextCountAbove198", longText.bytes(), {std::u16string(99, u'n')}, {1}, u"10.0.0.1"});

    // A count of 5 gives two whole units, "Hi". The odd fifth byte is consumed, so the entry count
    // of 1 is read right after it.
    SetupBytes oddText;
    oddText.Header().U16(1).U16(5).Raw({'H', 0, 'i', 0, '!'}).U16(1).EntryRecord(HomeEntry());
    cases.push_back({"OddTextCount", oddText.bytes(), {u"Hi"}, {1}, u"10.0.0.1"});

    // The zero unit ends the name at "Ho". All 10 bytes are still passed over, which is why the
    // entry after it loads correctly.
    SetupBytes zeroInside;
    zeroInside.Header().U16(1).Text(std::u16string(u"Ho\0me", 5)).U16(1).EntryRecord(HomeEntry());
    cases.push_back({"TextEndsAtAZeroUnit", zeroInside.bytes(), {u"Ho"}, {1}, u"10.0.0.1"});

    // Files too short to hold even the version text leave the template in place.
    cases.push_back({"EmptyFile", {}, {u"NEW"}, {1}, u"192.168.0.1"});
    cases.push_back({"OneByte", {0x06}, {u"NEW"}, {1}, u"192.168.0.1"});
    return cases;
}

class SetupFileDamaged : public SetupFileTest, public ::testing::WithParamInterface<DamagedCase> {};

// Whatever the damage, the loaded list must save successfully, and a fresh store must reload it as
// a valid file with the same number of items.
TEST_P(SetupFileDamaged, LoadKeepsWhatWasReadAndNeverReadsPastTheBytes) {
    const DamagedCase& c = GetParam();
    LoadBytes(c.bytes);

    std::vector<std::u16string> names;
    std::vector<size_t> entryCounts;
    for (const DvrListItem& item : list.items) {
        names.push_back(item.name);
        entryCounts.push_back(item.entries.size());
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(entryCounts, c.entryCounts);
    ASSERT_FALSE(list.items.empty());
    EXPECT_EQ(list.items.back().entries.at(0).address, c.lastAddress);

    EXPECT_TRUE(store.Save()) << "what was read can always be written back";
    DvrList reloaded;
    ConfigStore again(path, &reloaded);
    EXPECT_TRUE(again.Load());
    EXPECT_EQ(reloaded.items.size(), list.items.size());
}

INSTANTIATE_TEST_SUITE_P(Table, SetupFileDamaged, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace tavik
