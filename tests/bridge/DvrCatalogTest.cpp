// The bridge's list of DVRs and the paths it serves them on.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "bridge/DvrCatalog.h"
#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "support/TempDir.h"

namespace tavik::bridge {
namespace {

// One display name and the path segment UrlSafe is expected to make of it.
struct NameCase {
    const char* name;
    const char* urlName;
};

class UrlSafeName : public ::testing::TestWithParam<NameCase> {};

// Letters, digits and "-._~" stay as they are; any other run of characters, spaces and slashes
// included, becomes one hyphen, and the ends are trimmed, so "  Shop / Back   room " gives
// "Shop-Back-room".
TEST_P(UrlSafeName, KeepsWhatAUrlCarriesAsItIs) {
    EXPECT_EQ(DvrCatalog::UrlSafe(GetParam().name), GetParam().urlName);
}

// In the fourth case the two bytes above ASCII and the space after them make a single hyphen.
// Names of only digits, dots or slashes give an empty segment, and such a DVR is then served by
// place alone.
INSTANTIATE_TEST_SUITE_P(Names, UrlSafeName,
                         ::testing::Values(NameCase{"Front door", "Front-door"},
                                           NameCase{"Garage_2.north~x", "Garage_2.north~x"},
                                           NameCase{"  Shop / Back   room ", "Shop-Back-room"},
                                           NameCase{"Caf\xc3\xa9 Nord", "Caf-Nord"},
                                           NameCase{"a?b#c%d", "a-b-c-d"}, NameCase{"42", ""},
                                           NameCase{"..", ""}, NameCase{"///", ""},
                                           NameCase{"", ""}));

// Urls goes DVR by DVR and channel by channel, the name path before the place path. "7" has no
// name path because its segment is empty. "Front/door" also becomes "Front-door", which the first
// DVR already has, so it too gets only its place: 2 + 2 + 1 + 1 = 6 URLs.
TEST(DvrCatalog, EveryDvrIsServedByNameAndByPlaceOnEachChannel) {
    DvrCatalog catalog;
    catalog.Add("Front door", "127.0.0.1", 5400, "", 2);
    catalog.Add("7", "127.0.0.2", 5401, "", 1);
    catalog.Add("Front/door", "127.0.0.3", 5402, "", 1);  // the same path as the first
    const std::vector<std::string> expected = {"rtsp://h:1/Front-door/1", "rtsp://h:1/1/1",
                                               "rtsp://h:1/Front-door/2", "rtsp://h:1/1/2",
                                               "rtsp://h:1/2/1",          "rtsp://h:1/3/1"};
    EXPECT_EQ(catalog.Urls("rtsp://h:1"), expected);
    // Place is the DVR's position in the catalog, counted from 1, and it stays even when the DVR's
    // name path is lost.
    EXPECT_EQ(catalog.dvrs()[2].place, 3);
    EXPECT_EQ(catalog.dvrs()[2].host, "127.0.0.3");
}

// The setup file is written through ConfigStore and read back by DvrCatalog::Load, field by field.
TEST(DvrCatalog, LoadsTheDvrsOfSetupBinInTheirOrder) {
    test::TempDir home;
    const AppPaths paths = AppPaths::ForHome(home.path());
    DvrList list;
    ConfigStore store(paths.SetupFile(), &list);
    store.Load();
    store.Add(u"Front door", u"127.0.0.1", u"", u"", 5400, u"", u"pw", CONNECT_STATIC_IP);
    store.Add(u"Garage", u"10.1.2.3", u"", u"", 5401, u"", u"", CONNECT_STATIC_IP);
    // The third DVR is found by MAC through an IP server. Its MAC mixes upper- and lower-case hex
    // digits, and both are taken alike.
    store.Add(u"Shop", u"10.1.2.4", u"127.0.0.5", u"0011AABBccdd", 5402, u"", u"", CONNECT_MAC);
    // The folder is made before Save writes the file into it.
    ASSERT_TRUE(paths.CreateConfigFolder());
    ASSERT_TRUE(store.Save());

    DvrCatalog catalog;
    std::string error;
    ASSERT_TRUE(DvrCatalog::Load(paths.SetupFile(), &catalog, &error)) << error;
    // CONNECT_STATIC_IP loads as viaIpServer false; CONNECT_MAC loads as true, with the third
    // string as ipServer and the fourth parsed into mac.
    ASSERT_EQ(catalog.dvrs().size(), 3u);
    EXPECT_EQ(catalog.dvrs()[0].name, "Front door");
    EXPECT_EQ(catalog.dvrs()[0].urlName, "Front-door");
    EXPECT_EQ(catalog.dvrs()[0].port, 5400u);
    EXPECT_EQ(catalog.dvrs()[0].password, "pw");
    // Places follow the order the DVRs were saved in.
    EXPECT_EQ(catalog.dvrs()[1].place, 2);
    EXPECT_EQ(catalog.dvrs()[1].host, "10.1.2.3");
    EXPECT_FALSE(catalog.dvrs()[1].viaIpServer);
    const CatalogDvr& shop = catalog.dvrs()[2];
    EXPECT_TRUE(shop.viaIpServer);
    EXPECT_EQ(shop.ipServer, "127.0.0.5");
    EXPECT_EQ(shop.mac, (std::array<uint8_t, 6>{0x00, 0x11, 0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(shop.host, "10.1.2.4");  // until the IP server tells where it is now
}

// Exactly twelve hex digits with no separators are accepted. Ten or fourteen digits, a non-hex
// "G", colons and an inner space are all refused.
TEST(DvrCatalog, AMacAddressIsTwelveHexDigits) {
    std::array<uint8_t, 6> mac{};
    EXPECT_TRUE(DvrCatalog::ParseMac("0254564b00ff", &mac));
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x02, 0x54, 0x56, 0x4B, 0x00, 0xFF}));
    for (const char* bad :
         {"", "0254564B00", "0254564B0001FF", "0254564B00G1", "02:54:56:4B:00", "02545 64B0001"}) {
        EXPECT_FALSE(DvrCatalog::ParseMac(bad, &mac)) << bad;
    }
}

// A missing file loads as success with no DVRs. Bytes that are not a saved list fail with an error
// that mentions "damaged", and the catalog is left empty.
TEST(DvrCatalog, AMissingSetupBinIsAnEmptyListAndADamagedOneAnError) {
    test::TempDir home;
    DvrCatalog catalog;
    std::string error;
    EXPECT_TRUE(DvrCatalog::Load(home / "setup.bin", &catalog, &error));
    EXPECT_TRUE(catalog.dvrs().empty());

    test::TempDir::WriteFile(home / "setup.bin",
                             {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 's', 't'});
    EXPECT_FALSE(DvrCatalog::Load(home / "setup.bin", &catalog, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_TRUE(catalog.dvrs().empty());
}

}  // namespace
}  // namespace tavik::bridge
