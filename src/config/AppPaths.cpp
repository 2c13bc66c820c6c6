/*
 * Works out the configuration, picture and video folders, either under one given home folder or
 * from the XDG variables, HOME and the password database, and creates them on demand. Every folder
 * passes through WithoutTrailingSlashes, so the file paths built on it never hold a double slash.
 * Only absolute environment values count; each missing one falls back to its own default under the
 * home folder. CreateFolder works like mkdir -p, and a folder that already exists keeps its mode.
 */
#include "config/AppPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Log.h"

namespace tavik {

namespace {

// "" becomes ".", "/a/b//" becomes "/a/b", and "/" stays "/" because the loop stops at one
// character.
std::string WithoutTrailingSlashes(std::string path) {
    if (path.empty()) {
        return ".";
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// XDG variables count only when set to an absolute path.
const char* AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

// Order: an absolute HOME, then the user's password-database entry if absolute, then "/tmp".
std::string HomeFolder() {
    if (const char* home = AbsoluteVariable("HOME")) {
        return home;
    }
    const passwd* pw = ::getpwuid(::getuid());
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
        return pw->pw_dir;
    }
    return "/tmp";
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p: parents get the usual mode, the last folder gets mode.
bool CreateFolder(const std::string& path, mode_t mode) {
    if (IsFolder(path)) {
        return true;
    }
    // The recursion stops at the root ("/a" has its slash at 0) and at a relative name without a
    // slash, which has no parent to make.
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !CreateFolder(path.substr(0, slash), 0755)) {
        return false;
    }
    // EEXIST with a folder in place means something else made it between the check and mkdir,
    // which counts as success.
    if (::mkdir(path.c_str(), mode) != 0 && !(errno == EEXIST && IsFolder(path))) {
        LogError("cannot create folder %s: %s", path.c_str(),
                 errno == EEXIST ? "something else has that name" : std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

// setupFile_ and wallFile_ read configFolder_ here, which works only while configFolder_ is
// declared before them.
AppPaths::AppPaths(std::string configFolder, std::string pictureFolder, std::string videoFolder)
    : configFolder_(WithoutTrailingSlashes(std::move(configFolder))),
      setupFile_(configFolder_ + "/setup.bin"),
      wallFile_(configFolder_ + "/wall.json"),
      pictureFolder_(WithoutTrailingSlashes(std::move(pictureFolder))),
      videoFolder_(WithoutTrailingSlashes(std::move(videoFolder))) {}

// "--home /srv/cam/" gives /srv/cam/setup.bin, /srv/cam/Picture and /srv/cam/Video.
AppPaths AppPaths::ForHome(const std::string& dir) {
    const std::string home = WithoutTrailingSlashes(dir);
    return AppPaths(home, home + "/Picture", home + "/Video");
}

AppPaths AppPaths::FromEnvironment() {
    const char* configHome = AbsoluteVariable("XDG_CONFIG_HOME");
    const char* pictures = AbsoluteVariable("XDG_PICTURES_DIR");
    const char* videos = AbsoluteVariable("XDG_VIDEOS_DIR");
    const std::string config = configHome ? configHome : HomeFolder() + "/.config";
    const std::string pictureRoot = pictures ? pictures : HomeFolder() + "/Pictures";
    const std::string videoRoot = videos ? videos : HomeFolder() + "/Videos";
    // XDG_CONFIG_HOME=/cfg/ gives /cfg/tavik-viewer; unset, it gives $HOME/.config/tavik-viewer.
    return AppPaths(WithoutTrailingSlashes(config) + "/tavik-viewer",
                    WithoutTrailingSlashes(pictureRoot) + "/Tavik Viewer",
                    WithoutTrailingSlashes(videoRoot) + "/Tavik Viewer");
}

// Only the last folder gets 0700; missing parents are made 0755, and a folder already there is not
// chmod-ed.
bool AppPaths::CreateConfigFolder() const {
    return CreateFolder(configFolder_, 0700);
}

bool AppPaths::CreatePictureFolder() const {
    return CreateFolder(pictureFolder_, 0755);
}

bool AppPaths::CreateVideoFolder() const {
    return CreateFolder(videoFolder_, 0755);
}

}  // namespace tavik
