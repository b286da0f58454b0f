/*
 * Turns a toolbar's button layout into its stored binary value and back, and reads, writes or
 * removes that value in the settings store. The main bar's tables list the available commands in
 * image order, the ones with drop-downs, and the default layout with 0 as separator.
 * MainToolbarSpec binds these tables once to the value name "ToolBar". Decoding checks the whole
 * value before it takes any entry, and falls back to the defaults. Load, Store and Delete each
 * open the program's key and then hand over to Decode or Encode.
 */
#include "frame/ToolbarLayout.h"

#include "frame/CommandIds.h"
#include "platform/RegKey.h"

#include <QtEndian>

#include <algorithm>

namespace {

// A command's position here is its image index (ToolbarImageIndex), so inserting or reordering
// entries shifts the image of every later button.
constexpr int kMainAvailable[] = {
    Cmd::FolderParent, Cmd::Favorites, Cmd::ComputerButton, Cmd::NetworkMenu, Cmd::GoTo, Cmd::SetFilter,
    Cmd::Copy, Cmd::Move, Cmd::Rename, Cmd::Delete, Cmd::Stamp, Cmd::List, Cmd::QuickEdit, Cmd::QuickView,
    Cmd::NewFolder, Cmd::QuickFind, Cmd::CompareFiles, Cmd::Options, Cmd::Synchronize, Cmd::CompareFolders,
    Cmd::FolderPrevious, Cmd::FolderNext, Cmd::History, Cmd::CommandPromptWindow, Cmd::FullScreen, Cmd::ViewMenu,
};
constexpr int kMainDropDowns[] = {Cmd::Favorites, Cmd::ComputerButton, Cmd::FolderPrevious, Cmd::FolderNext, Cmd::History, Cmd::ViewMenu};
// The two 0 entries are separators, splitting the default bar into three groups.
constexpr int kMainDefaults[] = {
    Cmd::Copy, Cmd::Move, Cmd::Rename, Cmd::Delete, 0, Cmd::Synchronize, Cmd::QuickEdit, Cmd::NewFolder,
    Cmd::QuickFind, Cmd::QuickView, Cmd::CommandPromptWindow, 0, Cmd::Options, Cmd::FullScreen,
};

}  // namespace

const ToolbarLayoutSpec& MainToolbarSpec() {
    // A function-local static is built on the first call; its spans point at the constant arrays,
    // which live as long as the program.
    static const ToolbarLayoutSpec spec{kMainAvailable, kMainDropDowns, kMainDefaults, QStringLiteral("ToolBar")};
    return spec;
}

int ToolbarImageIndex(const ToolbarLayoutSpec& spec, int command) {
    const auto it = std::find(spec.available.begin(), spec.available.end(), command);
    // A linear search; -1 is also how DecodeToolbarLayout knows to skip a command.
    return it == spec.available.end() ? -1 : int(it - spec.available.begin());
}

std::vector<int> DecodeToolbarLayout(const QByteArray& stored, const ToolbarLayoutSpec& spec) {
    // Example: a 6-byte value gives n = 3 entries, while a 5-byte value fails the odd-size test
    // and the defaults come back.
    const qsizetype n = stored.size() / 2;
    if (stored.isEmpty() || stored.size() % 2 != 0 || n > kMaxStoredToolbarEntries)
        return {spec.defaults.begin(), spec.defaults.end()};
    std::vector<int> layout;
    for (qsizetype i = 0; i < n; ++i) {
        // Each entry is read as unsigned 16-bit little-endian, so the value reads the same
        // whatever the host's byte order.
        const int id = qFromLittleEndian<quint16>(stored.constData() + 2 * i);
        if (id == 0) {
            // A single 0 is the bar the user emptied.
            if (n > 1) layout.push_back(0);
        } else if (ToolbarImageIndex(spec, id) >= 0) {
            // A command that is not available is dropped, but separators next to it stay.
            layout.push_back(id);
        }
    }
    // A value holding only unknown commands decodes to an empty bar, not to the defaults.
    return layout;
}

QByteArray EncodeToolbarLayout(const std::vector<int>& layout) {
    // An empty bar needs a non-empty marker, because an empty value would decode back to the
    // defaults.
    if (layout.empty()) return QByteArray(2, '\0');
    QByteArray out(qsizetype(layout.size()) * 2, Qt::Uninitialized);
    for (size_t i = 0; i < layout.size(); ++i) qToLittleEndian<quint16>(quint16(layout[i]), out.data() + 2 * i);
    return out;
}

std::vector<int> LoadToolbarLayout(const ToolbarLayoutSpec& spec, RegStore* store) {
    RegKey key(store);
    // If the key does not open, nothing is stored, so the defaults apply.
    if (!key.Open(RegKey::AppPath())) return {spec.defaults.begin(), spec.defaults.end()};
    return DecodeToolbarLayout(key.GetBin(spec.valueName), spec);
}

bool StoreToolbarLayout(const ToolbarLayoutSpec& spec, const std::vector<int>& layout, RegStore* store) {
    RegKey key(store);
    // The key is opened for writing; the call fails if it cannot be opened.
    if (!key.Open(RegKey::AppPath(), true)) return false;
    key.PutBin(spec.valueName, EncodeToolbarLayout(layout));
    // Success is whatever Close returns.
    return key.Close();
}

bool DeleteStoredToolbarLayout(const ToolbarLayoutSpec& spec, RegStore* store) {
    RegKey key(store);
    // A key that does not open holds nothing to delete, so this counts as success: the default is
    // already in force.
    if (!key.Open(RegKey::AppPath())) return true;
    key.DeleteValue(spec.valueName);
    return key.Close();
}
