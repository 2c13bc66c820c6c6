/*
 * Exercises ConfigStore working on a DvrList that the test holds. Load fills the list from
 * setup.bin, or with a lone "NEW" template item when there is no file. Add, FindIndex,
 * RemoveByName and the index lookups edit and query that list. Save writes the list back through a
 * ".tmp" file beside the target. The expected bytes are built with SetupBytes, so the store's
 * writer is checked against an independent encoding.
 */
#include "config/ConfigStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/SetupBytes.h"
#include "config/TemplateItem.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

using test::SetupBytes;
using test::TempDir;

class ConfigStoreTest : public ::testing::Test {
protected:
    // Reads every name through NameAt from index 0 to Count()-1, so the result follows the store's
    // order.
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> names;
        for (int i = 0; i < store.Count(); ++i) {
            names.push_back(store.NameAt(i));
        }
        return names;
    }
    // Returns whatever Add returns: the new item's index, or -1 when Add refuses. The default port
    // of 5400 keeps most calls short.
    int AddStaticIp(const std::u16string& name, int32_t port = 5400) {
        return store.Add(name, u"127.0.0.1", u"", u"", port, u"", u"", CONNECT_STATIC_IP);
    }

    TempDir dir;
    std::string path = dir / "setup.bin";
    DvrList list;
    // Members initialise in declaration order, so dir, path and list must come before store, which
    // takes path and &list.
    ConfigStore store{path, &list};
};

// The item record of the template, as another program would write it.
SetupBytes::Entry TemplateEntry() {
    // The fields follow SetupBytes::Entry order: address, serverAddress, mac, port, name,
    // reservedText, password, reservedInteger, connectType. Both this entry and the loaded
    // template pass, which ties the connect type 1 written here to CONNECT_STATIC_IP.
    return {u"192.168.0.1", u"192.0.2.1", u"000000000000", 5400, u"NEW", u"", u"", 0, 1};
}

TEST_F(ConfigStoreTest, LoadWithoutAFileGivesExactlyTheNewTemplate) {
    // Load returns false when there is no file, yet the list still receives the template.
    EXPECT_FALSE(store.Load());

    ASSERT_EQ(store.Count(), 1);
    const DvrListItem& item = *store.ItemAt(0);
    EXPECT_EQ(item.name, u"NEW");
    ASSERT_EQ(item.entries.size(), 1u);
    const DvrEntry& e = item.entries[0];
    EXPECT_EQ(e.name, u"NEW");
    EXPECT_EQ(e.address, u"192.168.0.1");
    EXPECT_EQ(e.serverAddress, TemplateItem::kServerAddress);
    EXPECT_EQ(e.mac, TemplateItem::kMac);
    EXPECT_EQ(e.mac.size(), 12u);
    EXPECT_EQ(e.port, 5400);
    EXPECT_EQ(e.password, u"");
    EXPECT_EQ(e.reservedText, u"");
    EXPECT_EQ(e.reservedInteger, 0);
    EXPECT_EQ(e.connectType, CONNECT_STATIC_IP);
    EXPECT_EQ(list.reserved, (std::array<uint8_t, DvrList::kReservedBytes>{}));
    EXPECT_FALSE(std::filesystem::exists(path)) << "loading never writes";
}

TEST_F(ConfigStoreTest, TheDefaultListSavesToTheDocumentedBytes) {
    store.Load();
    ASSERT_TRUE(store.Save());

    SetupBytes expected;
    // These are the bytes that SetupBytes::Header would produce: the byte count 6 for the three
    // units of "1.1", the units themselves, then 4256 zero bytes. They are followed by item count
    // 1, the name "NEW", entry count 1 and the template entry.
    expected.Raw({0x06, 0x00, 0x31, 0x00, 0x2E, 0x00, 0x31, 0x00});
    expected.Raw(std::vector<uint8_t>(4256, 0)).Raw({0x01, 0x00});
    expected.Text(u"NEW").Raw({0x01, 0x00}).EntryRecord(TemplateEntry());
    EXPECT_EQ(TempDir::ReadFile(path), expected.bytes());
}

// The second Load throws away the unsaved "Unsaved" item and returns true because the file was
// read.
TEST_F(ConfigStoreTest, LoadReplacesWhatTheListHeld) {
    store.Load();
    AddStaticIp(u"Home");
    ASSERT_TRUE(store.Save());
    AddStaticIp(u"Unsaved");

    EXPECT_TRUE(store.Load());
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"NEW", u"Home"}));
}

struct NameCase {
    const char* label;
    std::vector<std::u16string> adds;
    std::vector<std::u16string> expected;  // names after "NEW"
};

// Builds "Home" followed by "Home_01" through "Home_29". Numbers below 10 get a leading zero (1
// becomes "Home_01", 10 becomes "Home_10"). The ASCII digits are widened one char at a time into
// char16_t.
std::vector<std::u16string> HomeWithAllSuffixes() {
    std::vector<std::u16string> names{u"Home"};
    for (int i = 1; i <= 29; ++i) {
        const std::string n = std::to_string(i);
        names.push_back(u"Home_" + std::u16string(i < 10 ? u"0" : u"") +
                        std::u16string(n.begin(), n.end()));
    }
    return names;
}

// The list is taken by value, so the caller's vector is left as it was.
std::vector<std::u16string> Plus(std::vector<std::u16string> names, const std::u16string& more) {
    names.push_back(more);
    return names;
}

class ConfigStoreNames : public ConfigStoreTest, public ::testing::WithParamInterface<NameCase> {};

// Every Add must succeed. The loop at the end also requires each item's first entry to carry the
// same, possibly suffixed, name as its item.
TEST_P(ConfigStoreNames, AddGivesTakenNamesTheFirstFreeSuffix) {
    store.Load();
    for (const std::u16string& name : GetParam().adds) {
        ASSERT_GE(AddStaticIp(name), 0);
    }
    std::vector<std::u16string> expected{u"NEW"};
    expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
    EXPECT_EQ(Names(), expected);
    for (int i = 0; i < store.Count(); ++i) {
        EXPECT_EQ(store.ItemAt(i)->entries.at(0).name, store.NameAt(i)) << "entry names its item";
    }
}

// A third "Home" gets "Home_02", the first free suffix. A typed "Home_01" that is already taken
// gets its own suffix, "Home_01_01". Once Home_01 to Home_29 are all taken, a new "Home" keeps its
// bare name as a duplicate. An empty name becomes "NEW", and "NEW" is never suffixed. Case and
// trailing spaces make names different. The lambda uses each label as the test name.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigStoreNames,
    ::testing::Values(
        NameCase{"HomeThreeTimes", {u"Home", u"Home", u"Home"}, {u"Home", u"Home_01", u"Home_02"}},
        NameCase{"TypedSuffixTakenGetsItsOwn",
                 {u"Home", u"Home", u"Home_01"},
                 {u"Home", u"Home_01", u"Home_01_01"}},
        NameCase{"AllTwentyNineTakenKeepsTheName", Plus(HomeWithAllSuffixes(), u"Home"),
                 Plus(HomeWithAllSuffixes(), u"Home")},
        NameCase{"EmptyNameAndNewAppendMoreNew", {u"", u"NEW"}, {u"NEW", u"NEW"}},
        NameCase{
            "NamesCompareExactly", {u"home", u"Home", u"Home "}, {u"home", u"Home", u"Home "}}),
    [](const auto& info) { return std::string(info.param.label); });

// The list holds NEW, Home, Home_01 to Home_29, then Home: 32 items. Both "Home" items are at
// indices 1 and 31, and FindIndex reports the lower one, 1.
TEST_F(ConfigStoreTest, FindIndexFindsTheFirstOfTwoEqualNames) {
    store.Load();
    for (const std::u16string& name : Plus(HomeWithAllSuffixes(), u"Home")) {
        AddStaticIp(name);
    }
    int index = -1;
    ASSERT_TRUE(store.FindIndex(u"Home", &index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(store.NameAt(store.Count() - 1), u"Home");
    EXPECT_TRUE(store.FindIndex(u"NEW", &index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(store.FindIndex(u"Nobody", &index));
}

// Any item named "NEW" is refused by name, not only the template at index 0, so the added copy
// stays and Count remains 2.
TEST_F(ConfigStoreTest, AnAddedNewItemCanBeNeitherEditedNorRemovedByName) {
    store.Load();
    AddStaticIp(u"");
    EXPECT_FALSE(store.IsEditableName(u"NEW"));
    EXPECT_FALSE(store.RemoveByName(u"NEW"));
    EXPECT_EQ(store.Count(), 2);
}

// Removing "B" shifts "C" down into its place. Unknown names and the template both make
// RemoveByName return false without changing the list.
TEST_F(ConfigStoreTest, RemoveByNameClosesTheGapAndNeverRemovesTheTemplate) {
    store.Load();
    AddStaticIp(u"A");
    AddStaticIp(u"B");
    AddStaticIp(u"C");

    EXPECT_FALSE(store.RemoveByName(u"NEW"));
    EXPECT_FALSE(store.RemoveByName(u"D"));
    EXPECT_TRUE(store.RemoveByName(u"B"));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"NEW", u"A", u"C"}));
    EXPECT_TRUE(store.RemoveByName(u"A"));
    EXPECT_TRUE(store.RemoveByName(u"C"));
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"NEW"}));
    EXPECT_FALSE(store.IsEditableName(u"C"));
}

// Both -1 and Count() are out of range: NameAt gives an empty string and ItemAt gives nullptr.
TEST_F(ConfigStoreTest, LookupsPastTheEndGiveNothing) {
    store.Load();
    AddStaticIp(u"Home");
    EXPECT_EQ(store.NameAt(store.Count()), u"");
    EXPECT_EQ(store.NameAt(-1), u"");
    EXPECT_EQ(store.ItemAt(store.Count()), nullptr);
    EXPECT_EQ(store.ItemAt(-1), nullptr);
}

// Add keeps only the low 16 bits, so 70000 becomes 70000 - 65536 = 4464. The file stores the port
// as 32 bits, so a value written straight into the entry survives Save and Load whole.
TEST_F(ConfigStoreTest, AddKeepsTheLowSixteenBitsOfThePortWhileADirectWriteKeepsItWhole) {
    store.Load();
    const int added = AddStaticIp(u"Home", 70000);
    EXPECT_EQ(store.ItemAt(added)->entries[0].port, 70000 - 65536);

    store.ItemAt(added)->entries[0].port = 70000;
    ASSERT_TRUE(store.Save());
    store.Load();
    EXPECT_EQ(store.ItemAt(added)->entries[0].port, 70000);
}

// A text may be at most 99 UTF-16 units. A 100-unit text in any position makes Add return -1
// without adding anything. Count ends at 2: the template plus the one call that fits.
TEST_F(ConfigStoreTest, AddRefusesTextsLongerThanTheFileHoldsRoomFor) {
    store.Load();
    const std::u16string fits(99, u'x');
    const std::u16string tooLong(100, u'x');
    EXPECT_GE(store.Add(fits, fits, fits, fits, 1, fits, fits, 1), 0);
    EXPECT_EQ(store.Add(tooLong, u"a", u"s", u"m", 1, u"", u"", 1), -1);
    EXPECT_EQ(store.Add(u"P", u"a", u"s", u"m", 1, u"", tooLong, 1), -1);
    EXPECT_EQ(store.Add(u"R", u"a", u"s", u"m", 1, tooLong, u"", 1), -1);
    // The taken 99-unit name would become 102 units with its suffix.
    EXPECT_EQ(store.Add(fits, u"a", u"s", u"m", 1, u"", u"", 1), -1);
    EXPECT_EQ(store.Count(), 2);
}

// After Load the list is grown to kMaxItems - 1 items with copies of an "x" item. The next Add
// lands at index kMaxItems - 1, and the one after is refused with -1.
TEST_F(ConfigStoreTest, AddRefusesItemsBeyondWhatSixteenBitIndicesReach) {
    store.Load();
    list.items.resize(ConfigStore::kMaxItems - 1, DvrListItem{u"x", {DvrEntry{}}});
    EXPECT_EQ(AddStaticIp(u"Last"), ConfigStore::kMaxItems - 1);
    EXPECT_EQ(AddStaticIp(u"OneTooMany"), -1);
}

// A text that is too long, set directly on an entry, is caught by Save before anything is written,
// and the saved file keeps its earlier bytes.
TEST_F(ConfigStoreTest, SaveRefusesALongTextWrittenInPlaceAndKeepsTheOldFile) {
    store.Load();
    AddStaticIp(u"Home");
    ASSERT_TRUE(store.Save());
    const std::vector<uint8_t> before = TempDir::ReadFile(path);

    store.ItemAt(1)->entries[0].password = std::u16string(100, u'p');
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(TempDir::ReadFile(path), before);
}

// The empty file written here loads as the template. After Save the file's mode is 0600 even
// though it was 0644 before.
TEST_F(ConfigStoreTest, ANewFileIsReadableByItsOwnerOnly) {
    // An older file with a wider mode is replaced by a private one too.
    TempDir::WriteFile(path, {});
    chmod(path.c_str(), 0644);
    store.Load();
    ASSERT_TRUE(store.Save());

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A directory at path + ".tmp" makes writing the temporary file fail, and the old setup.bin keeps
// its bytes. Once the directory is gone, the same in-memory list, with "Office" included, saves
// and reloads.
TEST_F(ConfigStoreTest, ASaveThatCannotWriteItsTemporaryFileKeepsTheOldFile) {
    store.Load();
    AddStaticIp(u"Home");
    ASSERT_TRUE(store.Save());
    const std::vector<uint8_t> before = TempDir::ReadFile(path);
    // Something that is not a file sits where the new file would be written.
    std::filesystem::create_directory(path + ".tmp");

    AddStaticIp(u"Office");
    EXPECT_FALSE(store.Save());
    EXPECT_EQ(TempDir::ReadFile(path), before);

    std::filesystem::remove(path + ".tmp");
    EXPECT_TRUE(store.Save()) << "the list stayed in memory for the next save";
    store.Load();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{u"NEW", u"Home", u"Office"}));
}

// The parent of the target is a regular file, so Save fails and that file's single byte is
// unchanged.
TEST_F(ConfigStoreTest, ASaveIntoAFolderThatCannotExistFails) {
    TempDir::WriteFile(dir / "plain", {1});
    ConfigStore nowhere(dir / "plain/setup.bin", &list);
    nowhere.Load();
    EXPECT_FALSE(nowhere.Save());
    EXPECT_EQ(TempDir::ReadFile(dir / "plain"), std::vector<uint8_t>{1});
}

// After two saves the folder holds one entry, so no ".tmp" file is left beside setup.bin.
TEST_F(ConfigStoreTest, ASuccessfulSaveLeavesNoTemporaryFile) {
    store.Load();
    ASSERT_TRUE(store.Save());
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// The first Instance call creates the store for the given path and loads the file into the first
// list. A later call returns the same store and points it at the new list without loading, and the
// new path is ignored. Later calls in the same process get this same store.
TEST(ConfigStoreInstance, TheFirstCallLoadsAndLaterCallsOnlyAttachTheirList) {
    TempDir dir;
    SetupBytes file;
    // The file has the header, an item count of 2, and then the template and "Home" items.
    file.Header().U16(2);
    file.Text(u"NEW").U16(1).EntryRecord(TemplateEntry());
    file.Text(u"Home").U16(1).EntryRecord(
        {u"127.0.0.1", u"", u"", 5400, u"Home", u"", u"", 0, CONNECT_STATIC_IP});
    TempDir::WriteFile(dir / "setup.bin", file.bytes());

    DvrList first;
    ConfigStore& store = ConfigStore::Instance(&first, dir / "setup.bin");
    EXPECT_EQ(first.items.size(), 2u);
    EXPECT_EQ(store.NameAt(1), u"Home");

    DvrList second;
    second.items.push_back(DvrListItem{u"Other", {DvrEntry{}}});
    EXPECT_EQ(&ConfigStore::Instance(&second, dir / "elsewhere.bin"), &store);
    EXPECT_EQ(store.NameAt(0), u"Other") << "attached, not loaded";
    EXPECT_EQ(store.setupPath(), dir / "setup.bin");
}

}  // namespace
}  // namespace tavik
