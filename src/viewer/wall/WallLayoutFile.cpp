/*
 * Converts WallLayouts to JSON text and back, and reads and writes the file. Encode writes a
 * version, the named layouts each with a name added, and optionally the last layout and the window
 * geometry in base64. Decode rebuilds everything into a local WallLayouts and copies it out only
 * on success, so a failure leaves *layouts as it was. Load decodes the file or renames it aside
 * under a FreeName name, and reports through Loaded. Save encodes and writes through
 * AtomicFileWriter.
 */
#include "viewer/wall/WallLayoutFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <vector>

#include "config/AtomicFileWriter.h"

namespace tavik::viewer {

namespace {

QJsonObject EncodeLayout(const WallLayout& layout) {
    QJsonArray tiles;
    // Empty tiles are left out, and each entry carries its 1-based number, so gaps survive: a
    // layout with only tile 3 set writes one entry with "tile": 3.
    for (size_t i = 0; i < layout.tiles.size(); ++i) {
        const WallTileChoice& tile = layout.tiles[i];
        if (tile.empty()) {
            continue;
        }
        tiles.append(QJsonObject{{QStringLiteral("tile"), static_cast<int>(i) + 1},
                                 {QStringLiteral("dvr"), tile.dvr},
                                 {QStringLiteral("channel"), tile.channel}});
    }
    return QJsonObject{{QStringLiteral("grid"), QString::fromLatin1(GridName(layout.grid))},
                       {QStringLiteral("tiles"), tiles}};
}

bool DecodeLayout(const QJsonValue& value, WallLayout* layout, QString* error) {
    if (!value.isObject()) {
        *error = QStringLiteral("a layout is not an object");
        return false;
    }
    const QJsonObject object = value.toObject();
    const std::optional<WallGrid> grid = GridNamed(object.value(QStringLiteral("grid")).toString());
    if (!grid) {
        *error = QStringLiteral("unknown grid \"%1\"")
                     .arg(object.value(QStringLiteral("grid")).toString());
        return false;
    }
    *layout = WallLayout{};
    layout->grid = *grid;
    const QJsonValue tiles = object.value(QStringLiteral("tiles"));
    if (!tiles.isArray()) {
        *error = QStringLiteral("a layout has no list of tiles");
        return false;
    }
    for (const QJsonValue& entry : tiles.toArray()) {
        // An entry that is not an object becomes an empty object. Its missing tile number reads as
        // 0 and fails the check below.
        const QJsonObject tile = entry.toObject();
        const int number = tile.value(QStringLiteral("tile")).toInt(0);
        const int channel = tile.value(QStringLiteral("channel")).toInt(0);
        const QString dvr = tile.value(QStringLiteral("dvr")).toString();
        if (number < 1 || number > WallLayout::kMaxTiles || channel < 1 ||
            channel > WallLayout::kMaxChannel || dvr.isEmpty()) {
            *error = QStringLiteral("a tile is not tile 1 to %1 with a DVR and a channel 1 to %2")
                         .arg(WallLayout::kMaxTiles)
                         .arg(WallLayout::kMaxChannel);
            return false;
        }
        // With a duplicate tile number, the later entry wins.
        layout->tiles[static_cast<size_t>(number - 1)] = {dvr, channel};
    }
    return true;
}

// path with a suffix that names no file yet.
QString FreeName(const QString& path, const QString& suffix) {
    // For example, if name.damaged exists, name.damaged-1 is tried next, then name.damaged-2, and
    // so on until a name is free.
    QString name = path + suffix;
    for (int n = 1; QFile::exists(name); ++n) {
        name = path + suffix + QLatin1Char('-') + QString::number(n);
    }
    return name;
}

}  // namespace

QByteArray WallLayoutFile::Encode(const WallLayouts& layouts) {
    QJsonArray named;
    for (const auto& [name, layout] : layouts.named) {
        QJsonObject object = EncodeLayout(layout);
        object.insert(QStringLiteral("name"), name);
        named.append(object);
    }
    // Decode refuses files whose version is higher than kVersion.
    QJsonObject root{{QStringLiteral("version"), kVersion}, {QStringLiteral("layouts"), named}};
    if (layouts.hasLast) {
        root.insert(QStringLiteral("last"), EncodeLayout(layouts.last));
        root.insert(QStringLiteral("lastName"), layouts.lastName);
    }
    if (!layouts.window.isEmpty()) {
        // JSON has no byte strings, so the geometry is stored as base64 text.
        root.insert(QStringLiteral("window"), QString::fromLatin1(layouts.window.toBase64()));
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool WallLayoutFile::Decode(const QByteArray& text, WallLayouts* layouts, QString* error) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (document.isNull()) {
        *error =
            QStringLiteral("not JSON: %1 at byte %2").arg(parse.errorString()).arg(parse.offset);
        return false;
    }
    // A document holding an array gives an empty object here, which then fails as having no
    // version.
    const QJsonObject root = document.object();
    const int version = root.value(QStringLiteral("version")).toInt(0);
    // Checked before the missing version, so that a newer file gets the message Load looks for.
    if (version > kVersion) {
        *error = QStringLiteral("written by a newer version (%1; this one reads %2)")
                     .arg(version)
                     .arg(kVersion);
        return false;
    }
    if (version < 1) {
        *error = QStringLiteral("no version");
        return false;
    }
    WallLayouts read;
    const QJsonValue named = root.value(QStringLiteral("layouts"));
    if (!named.isArray()) {
        *error = QStringLiteral("no list of layouts");
        return false;
    }
    for (const QJsonValue& value : named.toArray()) {
        // DecodeLayout rejects non-objects first, so an empty name here means an object with no
        // name.
        const QString name = value.toObject().value(QStringLiteral("name")).toString();
        WallLayout layout;
        if (!DecodeLayout(value, &layout, error)) {
            return false;
        }
        if (name.isEmpty()) {
            *error = QStringLiteral("a layout has no name");
            return false;
        }
        // With a duplicate name, the later layout wins.
        read.named[name] = layout;
    }
    if (root.contains(QStringLiteral("last"))) {
        if (!DecodeLayout(root.value(QStringLiteral("last")), &read.last, error)) {
            return false;
        }
        read.hasLast = true;
        read.lastName = root.value(QStringLiteral("lastName")).toString();
    }
    // A missing window field gives an empty string, so the geometry is empty.
    read.window =
        QByteArray::fromBase64(root.value(QStringLiteral("window")).toString().toLatin1());
    *layouts = std::move(read);
    return true;
}

WallLayoutFile::Loaded WallLayoutFile::Load(const std::string& path) {
    Loaded loaded;
    const QString name = QString::fromStdString(path);
    QFile file(name);
    // A missing file leaves the defaults: no layouts, no message, and mayWrite true.
    if (!file.exists()) {
        return loaded;
    }
    QString error;
    bool newer = false;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        const QByteArray text = file.readAll();
        file.close();
        if (Decode(text, &loaded.layouts, &error)) {
            return loaded;
        }
        // A newer file is recognised by the prefix of Decode's message. If that message changed,
        // such files would be set aside as .damaged instead.
        newer = error.startsWith(QLatin1String("written by a newer"));
    }
    loaded.layouts = WallLayouts{};
    const QString aside =
        FreeName(name, newer ? QStringLiteral(".newer") : QStringLiteral(".damaged"));
    // If the rename fails, mayWrite goes false, so the unread file is not saved over.
    if (QFile::rename(name, aside)) {
        loaded.message = QStringLiteral(
                             "The wall's layouts file %1 could not be used (%2). It was "
                             "set aside as %3; the wall starts with its default layout.")
                             .arg(name, error, aside);
    } else {
        loaded.mayWrite = false;
        loaded.message = QStringLiteral(
                             "The wall's layouts file %1 could not be used (%2), nor set "
                             "aside; the wall starts with its default layout and will "
                             "not save over it.")
                             .arg(name, error);
    }
    return loaded;
}

bool WallLayoutFile::Save(const std::string& path, const WallLayouts& layouts, QString* error) {
    const QByteArray text = Encode(layouts);
    // AtomicFileWriter takes a byte vector, so the text is copied into one.
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    // Owner read and write only.
    if (!AtomicFileWriter::Write(path, bytes, S_IRUSR | S_IWUSR)) {
        *error = QStringLiteral("cannot write %1").arg(QString::fromStdString(path));
        return false;
    }
    return true;
}

}  // namespace tavik::viewer
