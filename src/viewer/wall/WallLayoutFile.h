// The camera wall's layouts file (AppPaths::WallFile, beside setup.bin): the named layouts
// and the one on show when the wall last closed, as JSON (the format is in the README).
// A file that cannot be read as such, or that a newer version wrote, is set aside under a
// name of its own (renamed, never deleted), so nothing in it is lost, and the wall starts
// afresh. GUI thread.
#pragma once

#include <QString>

#include <map>
#include <string>

#include "viewer/wall/WallLayout.h"

namespace tavik::viewer {

struct WallLayouts {
    std::map<QString, WallLayout> named;  // by name
    WallLayout last;                      // on show when the wall last closed
    QString lastName;                     // the named layout last chosen or saved; may be empty
    bool hasLast = false;                 // false: a first start
    QByteArray window;                    // the wall window's size and place (saveGeometry)
};

class WallLayoutFile {
public:
    static constexpr int kVersion = 1;

    // What Load found.
    struct Loaded {
        WallLayouts layouts;
        // Empty, or what the user should be told: the file was set aside, and why.
        QString message;
        // False when a file that could not be used could not be set aside either: writing
        // would lose it.
        bool mayWrite = true;
    };

    // A missing file gives no layouts and no message.
    static Loaded Load(const std::string& path);
    // Written whole (a temporary file first, then renamed over the old one), readable by
    // its owner only. False with *error saying why.
    static bool Save(const std::string& path, const WallLayouts& layouts, QString* error);

    // The file's text for layouts, and layouts from a text (false with *error saying why).
    static QByteArray Encode(const WallLayouts& layouts);
    static bool Decode(const QByteArray& text, WallLayouts* layouts, QString* error);
};

}  // namespace tavik::viewer
