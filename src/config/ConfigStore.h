// The store of the DVR list: loads setup.bin into a DvrList, saves it back, and gives the
// main window and the configuration dialog their look-ups and edits. Every look-up goes
// by name; the store keeps no selection. User-interface thread only; there is no lock.
#pragma once

#include <cstdint>
#include <string>

#include "config/DvrList.h"

namespace tavik {

class ConfigStore {
public:
    static constexpr const char16_t* kVersion = u"1.1";
    // Items are addressed by 16-bit signed indices.
    static constexpr int kMaxItems = 32767;

    // The store of the process. The first call creates it for the file at setupPath,
    // attaches list and loads; later calls attach list again and return the same store
    // (setupPath is then not looked at).
    static ConfigStore& Instance(DvrList* list, const std::string& setupPath);

    // A store for the file at setupPath serving list, which must outlive it (or be
    // replaced with Attach). Loads nothing yet.
    ConfigStore(std::string setupPath, DvrList* list);
    ConfigStore(const ConfigStore&) = delete;
    ConfigStore& operator=(const ConfigStore&) = delete;

    void Attach(DvrList* list) { list_ = list; }
    const std::string& setupPath() const { return setupPath_; }

    // Replaces the list with the file's content: true when the file was read. When it is
    // missing, unreadable or of another version, the list holds just the TemplateItem
    // and the result is false. Nothing is written here.
    bool Load();
    // Writes the list so that the old file stays whole until the new one is complete,
    // readable by its owner only. False (logged) when nothing was written; the list
    // stays in memory for the next save.
    bool Save();

    int Count() const { return static_cast<int>(list_->items.size()); }
    // Empty text when index is outside the list.
    std::u16string NameAt(int index) const;
    // True and *index (may be null) of the first item named exactly name.
    bool FindIndex(const std::u16string& name, int* index) const;
    // True when name is taken by an item and is not "NEW".
    bool IsEditableName(const std::u16string& name) const;
    // For reading and writing an item in place; null when index is outside the list.
    // A writer keeps every text within DvrEntry::kMaxTextUnits (DvrEntry::TextFits), or
    // the next Save refuses the list.
    DvrListItem* ItemAt(int index);

    // Appends an item with one entry and returns its index. An empty name becomes "NEW";
    // a taken name gets the first free suffix "_01" .. "_29" (all taken: it stays as it
    // is); the port keeps its low 16 bits. Refused with -1 when a text, the suffixed name
    // included, is longer than DvrEntry::kMaxTextUnits, or the list already holds
    // kMaxItems items.
    int Add(std::u16string name, std::u16string address, std::u16string serverAddress,
            std::u16string mac, int32_t port, std::u16string reservedText, std::u16string password,
            int32_t connectType);
    // Removes the first item named name; false for "NEW" or a name nobody has.
    bool RemoveByName(const std::u16string& name);

private:
    void UseDefaults();

    std::string setupPath_;
    DvrList* list_;  // owned by the caller
};

}  // namespace tavik
