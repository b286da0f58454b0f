/*
 * Turns the kernel's type codes (a dirent's d_type or a stat mode) into EntryType, and drops the
 * listing entries that a filter rejects.
 */
#include "corelib/listing/Entry.h"

#include <dirent.h>
#include <sys/stat.h>

// DT_UNKNOWN and any code not listed map to Unknown. A link maps to Symlink, because its target is
// not looked at here.
EntryType EntryTypeFromDirent(unsigned char dtype) {
    switch (dtype) {
        case DT_REG:
            return EntryType::File;
        case DT_DIR:
            return EntryType::Dir;
        case DT_LNK:
            return EntryType::Symlink;
        case DT_FIFO:
            return EntryType::Fifo;
        case DT_SOCK:
            return EntryType::Socket;
        case DT_CHR:
            return EntryType::CharDevice;
        case DT_BLK:
            return EntryType::BlockDevice;
        default:
            return EntryType::Unknown;
    }
}

// IFTODT turns a mode's type into a d_type.
EntryType EntryTypeFromMode(quint32 mode) { return EntryTypeFromDirent((unsigned char)(IFTODT(mode & S_IFMT))); }

void ApplyFilter(std::vector<Entry>& entries, const EntryFilter& include) {
    if (!include) return;
    // erase_if shifts the kept entries forward, so they keep their relative order.
    std::erase_if(entries, [&include](const Entry& e) { return !include(e); });
}
