// The keys of the picture: full screen, digital zoom and statistics, and their lines in
// the help.
#include "viewer/KeyCommand.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::viewer {
namespace {

using Kind = KeyCommand::Kind;

// One case: the key and modifiers given to KeyCommand::ForKey, the kind it must give, and a name
// used as the test's suffix.
struct PictureKey {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    Kind kind;
};

// Prints only the name, so failure messages show the case name rather than the struct's bytes.
void PrintTo(const PictureKey& c, std::ostream* out) {
    *out << c.name;
}

class PictureKeyTest : public ::testing::TestWithParam<PictureKey> {};

TEST_P(PictureKeyTest, DoesWhatItsHelpLineSays) {
    const PictureKey& c = GetParam();
    EXPECT_EQ(KeyCommand::ForKey(c.key, c.modifiers).kind, c.kind);
}

// The plus key is matched three ways: as Key_Plus with Shift, from the keypad, and as an unshifted
// Key_Equal. Ctrl or Alt with a picture key gives Kind::None.
INSTANTIATE_TEST_SUITE_P(
    Keys, PictureKeyTest,
    ::testing::Values(
        PictureKey{"F", Qt::Key_F, Qt::NoModifier, Kind::FullScreen},
        PictureKey{"F11", Qt::Key_F11, Qt::NoModifier, Kind::FullScreen},
        PictureKey{"EscapeLeavesFullScreen", Qt::Key_Escape, Qt::NoModifier, Kind::LeaveFullScreen},
        PictureKey{"Plus", Qt::Key_Plus, Qt::ShiftModifier, Kind::ZoomIn},
        PictureKey{"PlusOfTheKeypad", Qt::Key_Plus, Qt::KeypadModifier, Kind::ZoomIn},
        PictureKey{"PlusWithoutShift", Qt::Key_Equal, Qt::NoModifier, Kind::ZoomIn},
        PictureKey{"Minus", Qt::Key_Minus, Qt::NoModifier, Kind::ZoomOut},
        PictureKey{"Zero", Qt::Key_0, Qt::NoModifier, Kind::WholePicture},
        PictureKey{"I", Qt::Key_I, Qt::NoModifier, Kind::Statistics},
        PictureKey{"WOpensTheWall", Qt::Key_W, Qt::NoModifier, Kind::Wall},
        PictureKey{"CtrlFIsNoKeyOfTheWindow", Qt::Key_F, Qt::ControlModifier, Kind::None},
        PictureKey{"AltPlusIsNoKeyOfTheWindow", Qt::Key_Plus, Qt::AltModifier, Kind::None}),
    [](const auto& info) { return info.param.name; });

TEST(KeyCommandHelpTest, ListsThePictureKeys) {
    std::string keys;
    // Each help line is joined as "keys = action" followed by a newline. The expected texts are
    // then found as substrings, so their order is not checked.
    for (const KeyCommand::HelpLine& line : KeyCommand::Help()) {
        keys += std::string(line.keys) + " = " + line.action + "\n";
    }
    for (const char* listed :
         {"F or F11 = full screen", "+ / - or wheel = zoom", "0 = whole picture", "I = statistics",
          "(Esc leaves)", "Drag = move"}) {
        // On failure, reports the missing text together with the whole joined help.
        EXPECT_NE(keys.find(listed), std::string::npos) << listed << " in\n" << keys;
    }
}

}  // namespace
}  // namespace tavik::viewer
