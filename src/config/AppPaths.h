// Where setup.bin, the snapshots and the recordings live.
//
// With --home DIR everything sits in DIR the way a program folder would hold it:
// DIR/setup.bin, DIR/Picture/ and DIR/Video/. Without it the usual places of a desktop
// user: $XDG_CONFIG_HOME/tavik-viewer/setup.bin (default ~/.config/tavik-viewer/),
// $XDG_PICTURES_DIR/Tavik Viewer/ (default ~/Pictures/Tavik Viewer/) and
// $XDG_VIDEOS_DIR/Tavik Viewer/ (default ~/Videos/Tavik Viewer/).
#pragma once

#include <string>

namespace tavik {

class AppPaths {
public:
    static AppPaths ForHome(const std::string& dir);
    static AppPaths FromEnvironment();

    // No trailing separator on the folders.
    const std::string& ConfigFolder() const { return configFolder_; }
    const std::string& SetupFile() const { return setupFile_; }
    // The camera wall's layouts, beside setup.bin.
    const std::string& WallFile() const { return wallFile_; }
    const std::string& PictureFolder() const { return pictureFolder_; }
    const std::string& VideoFolder() const { return videoFolder_; }

    // Create the folder with any missing parents; true when it exists afterwards. The
    // configuration folder is made private to the user, as it holds passwords.
    bool CreateConfigFolder() const;
    bool CreatePictureFolder() const;
    bool CreateVideoFolder() const;

private:
    AppPaths(std::string configFolder, std::string pictureFolder, std::string videoFolder);

    std::string configFolder_;
    std::string setupFile_;
    std::string wallFile_;
    std::string pictureFolder_;
    std::string videoFolder_;
};

}  // namespace tavik
