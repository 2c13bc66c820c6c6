/*
 * Checks how AppPaths turns either an explicit home folder or the XDG and HOME environment
 * variables into the setup file path and the picture and video folders. It also checks that its
 * Create methods build missing folders, give the config folder mode 0700, and report folders that
 * cannot be made. ScopedVariable lets each test change the environment for its own scope. Locals
 * are destroyed in reverse order, so the environment is back to its old state when each test ends.
 */
#include "config/AppPaths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace tavik {
namespace {

using test::TempDir;

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    // The old value is copied into old_ before the variable changes, because the pointer getenv
    // returns may stop being valid after setenv or unsetenv. A null value unsets the variable
    // instead of setting it to an empty string.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // A variable that was unset before the test is unset again, not left as an empty string.
    ~ScopedVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept. The tests pass string literals here, which outlive the object.
    const char* name_;
    std::optional<std::string> old_;
};

// The result of stat is not checked. If stat fails, st stays zeroed and the mode reads 0. The
// 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(AppPaths, AHomeFolderHoldsSetupBinPictureAndVideoLikeAProgramFolder) {
    // The home is given with a trailing slash, and the expected paths show that no doubled slash
    // results.
    const AppPaths paths = AppPaths::ForHome("/data/dvr/");
    EXPECT_EQ(paths.SetupFile(), "/data/dvr/setup.bin");
    EXPECT_EQ(paths.PictureFolder(), "/data/dvr/Picture");
    EXPECT_EQ(paths.VideoFolder(), "/data/dvr/Video");
}

// The config folder gets "tavik-viewer" beneath it, while pictures and videos get "Tavik Viewer".
// The trailing slash of "/pics/" does not double.
TEST(AppPaths, WithoutAHomeTheXdgFoldersAreUsed) {
    ScopedVariable config("XDG_CONFIG_HOME", "/cfg");
    ScopedVariable pictures("XDG_PICTURES_DIR", "/pics/");
    ScopedVariable videos("XDG_VIDEOS_DIR", "/films");
    const AppPaths paths = AppPaths::FromEnvironment();
    EXPECT_EQ(paths.SetupFile(), "/cfg/tavik-viewer/setup.bin");
    EXPECT_EQ(paths.PictureFolder(), "/pics/Tavik Viewer");
    EXPECT_EQ(paths.VideoFolder(), "/films/Tavik Viewer");
}

// A relative XDG value is treated like an unset one, so all three paths fall back to HOME/.config,
// HOME/Pictures and HOME/Videos.
TEST(AppPaths, UnsetOrRelativeXdgFoldersFallBackToTheHomeDefaults) {
    ScopedVariable home("HOME", "/home/someone");
    ScopedVariable config("XDG_CONFIG_HOME", "relative/cfg");
    ScopedVariable pictures("XDG_PICTURES_DIR", nullptr);
    ScopedVariable videos("XDG_VIDEOS_DIR", "Videos");
    const AppPaths paths = AppPaths::FromEnvironment();
    EXPECT_EQ(paths.SetupFile(), "/home/someone/.config/tavik-viewer/setup.bin");
    EXPECT_EQ(paths.PictureFolder(), "/home/someone/Pictures/Tavik Viewer");
    EXPECT_EQ(paths.VideoFolder(), "/home/someone/Videos/Tavik Viewer");
}

// None of a/b, p or v/w exists in a fresh TempDir, so each Create call must also make the parent
// folders.
TEST(AppPaths, MissingFoldersAreCreatedAndTheConfigFolderIsPrivate) {
    TempDir dir;
    // The c_str pointer of the temporary path only has to live through the constructor, because
    // setenv copies the value.
    ScopedVariable config("XDG_CONFIG_HOME", (dir / "a/b").c_str());
    ScopedVariable pictures("XDG_PICTURES_DIR", (dir / "p").c_str());
    ScopedVariable videos("XDG_VIDEOS_DIR", (dir / "v/w").c_str());
    const AppPaths paths = AppPaths::FromEnvironment();

    EXPECT_TRUE(paths.CreateConfigFolder());
    EXPECT_TRUE(paths.CreatePictureFolder());
    EXPECT_TRUE(paths.CreateVideoFolder());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/tavik-viewer"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "p/Tavik Viewer"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "v/w/Tavik Viewer"));
    EXPECT_EQ(ModeOf(dir / "a/b/tavik-viewer"), 0700u);
    // A second call on a folder that already exists still returns true.
    EXPECT_TRUE(paths.CreateConfigFolder()) << "an existing folder is fine";
}

// A regular file sits where a parent folder would have to be, so none of the three folders beneath
// it can be created.
TEST(AppPaths, AFolderThatCannotBeCreatedIsReported) {
    TempDir dir;
    TempDir::WriteFile(dir / "file", {1});
    const AppPaths paths = AppPaths::ForHome(dir / "file/home");
    EXPECT_FALSE(paths.CreateConfigFolder());
    EXPECT_FALSE(paths.CreatePictureFolder());
    EXPECT_FALSE(paths.CreateVideoFolder());
}

}  // namespace
}  // namespace tavik
