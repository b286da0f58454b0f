/*
 * Looks up user and group names through the reentrant account-database calls, sharing one retry
 * loop that hands a growing buffer to a lookup lambda; UserNameCache keeps each user's answer, the
 * number fallback included.
 */
#include "corelib/UserNames.h"

#include <cerrno>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// getpwuid_r and getgrgid_r want a buffer for the record's strings; a group with many
// members needs more than the suggested size, so it grows on ERANGE.
template <class Lookup>
std::optional<QString> Find(long suggested, Lookup lookup) {
    // sysconf gives -1 when it has no suggestion, hence the 1024 default.
    std::vector<char> buf(suggested > 0 ? std::size_t(suggested) : 1024);
    for (;;) {
        const char* name = nullptr;
        const int rc = lookup(buf, name);
        // From 1024 the buffer grows to 4096, 16384, 65536, 262144 and 1048576; a further ERANGE
        // at 1 MiB ends as no name.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 4);
            continue;
        }
        if (rc != 0 || !name) return std::nullopt;
        // name points into buf, so it is converted before buf goes out of scope.
        return QString::fromLocal8Bit(name);
    }
}

}  // namespace

std::optional<QString> FindUserName(quint32 uid) {
    return Find(sysconf(_SC_GETPW_R_SIZE_MAX), [uid](std::vector<char>& buf, const char*& name) {
        passwd record;
        passwd* result = nullptr;
        const int rc = getpwuid_r(uid, &record, buf.data(), buf.size(), &result);
        // rc 0 with a null result means the id has no entry, which leaves name null.
        if (rc == 0 && result) name = result->pw_name;
        return rc;
    });
}

std::optional<QString> FindGroupName(quint32 gid) {
    return Find(sysconf(_SC_GETGR_R_SIZE_MAX), [gid](std::vector<char>& buf, const char*& name) {
        group record;
        group* result = nullptr;
        const int rc = getgrgid_r(gid, &record, buf.data(), buf.size(), &result);
        if (rc == 0 && result) name = result->gr_name;
        return rc;
    });
}

QString UserNameOrNumber(quint32 uid) {
    return FindUserName(uid).value_or(QString::number(uid));
}

QString UserNameCache::User(quint32 uid) {
    auto it = m_users.find(uid);
    if (it == m_users.end()) it = m_users.insert(uid, UserNameOrNumber(uid));
    return *it;
}
