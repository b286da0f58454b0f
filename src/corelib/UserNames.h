#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Names of users and groups from the system's account databases. These may ask a
// directory service over the network (NSS), so they never run on the GUI thread: the
// workers that read an item's owner resolve its name too.
std::optional<QString> FindUserName(quint32 uid);
std::optional<QString> FindGroupName(quint32 gid);
// The name, or the number when the id has none.
QString UserNameOrNumber(quint32 uid);

// Asks the databases once per id; for one listing or one batch of items.
class UserNameCache {
public:
    QString User(quint32 uid);

private:
    QHash<quint32, QString> m_users;
};
