/*
 * Tests Policies, which reads a .reg-style policy text and keeps only the values under one policy
 * key, looking them up by name without regard to case. A flag reads as on only when it is a
 * non-zero dword, and string values come back unexpanded. A missing file is no error and simply
 * sets no policies. A malformed text, an oversized file, a folder in the file's place, or a text
 * naming any key outside the policy key sets a load error and leaves every flag off. The
 * PoliciesRoot fixture builds a tree of folders and links to check how RootPath and AltRootPath
 * confine each panel. The last test checks that environment variables change nothing that is read.
 */
#include "corelib/Policies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The signature line a policy text must start with. A text that lacks it is refused.
const QByteArray kHeader = "Windows Registry Editor Version 5.00\n\n";
// The one key whose values count. Values under its sub-keys are not read.
const QByteArray kKey = "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvane\\Veltrane]\n";

// A policy file whose key holds the given value lines.
QByteArray PolicyText(const QByteArray& values) { return kHeader + kKey + values; }

// hex(2): text as UTF-16LE with its terminating NUL.
QByteArray ExpandSzLine(const char* name, const QString& text) {
    // Each UTF-16 unit is written as two hex bytes, low byte first, with commas between them. For
    // example, 'A' (0x41) becomes "41,00" and the closing NUL becomes "00,00".
    QByteArray line = QByteArray("\"") + name + "\"=hex(2):";
    const QString withNul = text + QChar(0);
    for (qsizetype i = 0; i < withNul.size(); ++i) {
        const ushort u = withNul.at(i).unicode();
        line += QByteArray::number(u & 0xff, 16).rightJustified(2, '0') + ',' +
                QByteArray::number(u >> 8, 16).rightJustified(2, '0');
        if (i + 1 < withNul.size()) line += ',';
    }
    return line + '\n';
}

QByteArray Quoted(const QString& s) {
    QByteArray out = s.toUtf8();
    // Backslashes are doubled before quotes are escaped, so the backslash added before a quote is
    // not doubled again. For example, a\b"c becomes "a\\b\"c".
    out.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + out + '"';
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // True only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Each row's text goes through FromText. Only a dword counts as a flag, any non-zero dword is on,
// and names and key paths match without regard to case. A later line, a "-" deletion or a "[-key]"
// deletion overrides an earlier value. Any bad line, foreign key, missing signature, empty text or
// non-UTF-8 text refuses the whole file, so even a good value read earlier comes back off.
TEST(Policies, ReaderTable) {
    const char* name = "DisableMenuCommandDelete";
    struct Case {
        const char* what;
        QByteArray text;
        bool on;
        bool loadError;
    } cases[] = {
        {"dword 1", PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n"), true, false},
        {"dword 0", PolicyText("\"DisableMenuCommandDelete\"=dword:00000000\n"), false, false},
        {"any non-zero dword", PolicyText("\"DisableMenuCommandDelete\"=dword:80000000\n"), true,
         false},
        {"a string is off", PolicyText("\"DisableMenuCommandDelete\"=\"1\"\n"), false, false},
        {"binary is off", PolicyText("\"DisableMenuCommandDelete\"=hex:01,00,00,00\n"), false,
         false},
        {"qword is off",
         PolicyText("\"DisableMenuCommandDelete\"=hex(b):01,00,00,00,00,00,00,00\n"), false,
         false},
        {"other name", PolicyText("\"DisableShellDelete\"=dword:00000001\n"), false, false},
        {"name case", PolicyText("\"disablemenucommandDELETE\"=dword:00000001\n"), true, false},
        {"key case",
         kHeader + "[hkey_local_machine\\SOFTWARE\\policies\\quorvane\\veltrane]\n"
                   "\"DisableMenuCommandDelete\"=dword:00000001\n",
         true, false},
        {"later line wins",
         PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n"
                    "\"DISABLEMENUCOMMANDDELETE\"=dword:00000000\n"),
         false, false},
        {"removed value",
         PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n\"DisableMenuCommandDelete\"=-\n"),
         false, false},
        {"removed key",
         PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n") +
             "[-HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvane\\Veltrane]\n",
         false, false},
        {"a sub-key's value does not count",
         kHeader + "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvane\\Veltrane\\Sub]\n"
                   "\"DisableMenuCommandDelete\"=dword:00000001\n",
         false, false},
        {"a key outside the policy key refuses the file",
         PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n") +
             "[HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane]\n\"X\"=dword:00000001\n",
         false, true},
        {"a sibling vendor key refuses the file",
         PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n") +
             "[HKEY_LOCAL_MACHINE\\Software\\Policies\\Quorvane\\Veltrane2]\n",
         false, true},
        {"a bad line after a good one",
         PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n\"Other\"=dword:1\n"), false,
         true},
        {"no signature", kKey + "\"DisableMenuCommandDelete\"=dword:00000001\n", false, true},
        {"empty text", QByteArray(), false, true},
        {"not UTF-8", PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n\"\xff\"=\"\"\n"),
         false, true},
    };
    for (const Case& c : cases) {
        // The loop dereferences the result even for refused texts, so FromText must return an
        // object in every row.
        const std::unique_ptr<Policies> p = Policies::FromText(c.text);
        EXPECT_EQ(p->IsOn(QString::fromLatin1(name)), c.on) << c.what;
        // Passing false as the second argument must not change the answer in any of these rows.
        EXPECT_EQ(p->IsOn(QString::fromLatin1(name), false), c.on) << c.what;
        EXPECT_EQ(p->LoadError(), c.loadError) << c.what;
        // A load error comes with an explanatory text, and a successful load leaves that text
        // empty.
        EXPECT_EQ(p->LoadErrorText().isEmpty(), !c.loadError) << c.what;
    }
}

// A quoted string has its \" escapes undone. A hex(2) value is decoded from UTF-16 as it stands,
// and its %HOME% is not replaced.
TEST(Policies, StringValues) {
    const QByteArray text = PolicyText("\"PreloadSettings\"=\"/srv/admin \\\"x\\\".opt\"\n"
                                       "\"DisableMenuHelpAbout\"=dword:00000001\n") +
                            ExpandSzLine("RootPath", QStringLiteral("%HOME%/data"));
    const std::unique_ptr<Policies> p = Policies::FromText(text);
    EXPECT_EQ(p->GetStr(QStringLiteral("preloadsettings")),
              std::optional<QString>(QStringLiteral("/srv/admin \"x\".opt")));
    // Never expanded: the environment is the user's.
    EXPECT_EQ(p->GetStr(QStringLiteral("RootPath")),
              std::optional<QString>(QStringLiteral("%HOME%/data")));
    // GetStr gives nullopt for a dword and for a name that was never set. A string value never
    // reads as on.
    EXPECT_EQ(p->GetStr(QStringLiteral("DisableMenuHelpAbout")), std::nullopt);
    EXPECT_EQ(p->GetStr(QStringLiteral("AltRootPath")), std::nullopt);
    EXPECT_FALSE(p->IsOn(QStringLiteral("PreloadSettings")));
}

TEST(Policies, FileSource) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("policies.reg"));

    // Neither a missing file nor a missing parent folder is a load error, and neither sets a root
    // restriction.
    const Policies missing(file);
    EXPECT_FALSE(missing.LoadError());
    EXPECT_FALSE(missing.IsRestrictedRootPath(0));
    const Policies missingParent(dir.filePath(QStringLiteral("no/such/policies.reg")));
    EXPECT_FALSE(missingParent.LoadError());

    ASSERT_TRUE(WriteFile(file, PolicyText("\"LockPositionMainSplitter\"=dword:00000001\n")));
    const Policies read(file);
    EXPECT_FALSE(read.LoadError());
    EXPECT_TRUE(read.IsOn(QStringLiteral("LockPositionMainSplitter")));

    // "dword:01" has too few hex digits, so the file is refused and the error text names the path.
    ASSERT_TRUE(WriteFile(file, PolicyText("\"LockPositionMainSplitter\"=dword:01\n")));
    const Policies malformed(file);
    EXPECT_TRUE(malformed.LoadError());
    EXPECT_TRUE(malformed.LoadErrorText().contains(file));
    EXPECT_FALSE(malformed.IsOn(QStringLiteral("LockPositionMainSplitter")));

    // These are valid lines followed by 2 MiB of blank lines. Blank lines are accepted elsewhere,
    // so the refusal comes from the file's size alone.
    ASSERT_TRUE(WriteFile(file, PolicyText("\"LockPositionMainSplitter\"=dword:00000001\n") +
                                    QByteArray(2 * 1024 * 1024, '\n')));
    const Policies huge(file);
    EXPECT_TRUE(huge.LoadError());
    EXPECT_FALSE(huge.IsOn(QStringLiteral("LockPositionMainSplitter")));

    const QString folder = dir.filePath(QStringLiteral("folder.reg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // A folder in place of the policy file is a load error, not a missing file.
    EXPECT_TRUE(Policies(folder).LoadError());

    EXPECT_EQ(Policies::MachineFile(), QStringLiteral("/etc/Quorvane/Veltrane/policies.reg"));
}

// Install replaces the instance that Get returns.
TEST(Policies, ProcessWideInstance) {
    Policies::Install(Policies::FromText(PolicyText("\"DisableMenuHelpF1\"=dword:00000001\n")));
    const Policies& first = Policies::Get();
    // The reference taken from Get before the second Install must still read the first instance's
    // values afterwards.
    EXPECT_TRUE(first.IsOn(QStringLiteral("DisableMenuHelpF1")));
    Policies::Install(std::make_unique<Policies>());
    EXPECT_FALSE(Policies::Get().IsOn(QStringLiteral("DisableMenuHelpF1")));
    // Still alive for whoever held on to it.
    EXPECT_TRUE(first.IsOn(QStringLiteral("DisableMenuHelpF1")));
}

TEST(Policies, EveryNameOfTheGatingTableIsKnown) {
    // The first column of the gating table, row by row.
    const char* rows[] = {
        "PreloadSettings",
        "DisableMenuFolderParent",
        "DisableMenuFolderRoot",
        "DisableMenuFolderComputer",
        "DisableMenuFolderDesktop",
        "DisableMenuFolderDocuments",
        "DisableMenuFolderProfile",
        "DisableMenuFolderNetwork",
        "DisableMenuFolderSelected",
        "DisableMenuFolderMatch",
        "DisableMenuFolderPrevious, DisableMenuFolderNext",
        "DisableMenuFolderHistory",
        "DisableMenuFolderGoto",
        "DisableMenuFolderJump",
        "DisableMenuFolderDrive",
        "DisableMenuFolderFavorites",
        "DisableMenuFolderFavoritesAdd",
        "DisableMenuFolderFavoritesOrganize",
        "DisableMenuFolderExit",
        "DisableMenuCommandCopy, DisableMenuCommandMove, DisableMenuCommandRename, "
        "DisableMenuCommandDelete, DisableMenuCommandSplit, DisableMenuCommandMerge, "
        "DisableMenuCommandStamp",
        "DisableMenuCommandUndo",
        "DisableMenuCommandList",
        "DisableMenuCommandSelect",
        "DisableMenuCommandCopyToClipboard",
        "DisableMenuPromptSwitchTo",
        "DisableMenuPromptExecute",
        "DisableMenuViewTabsOpenNewTab, DisableMenuViewTabsCloseTab, "
        "DisableMenuViewTabsSwitchToNextTab, DisableMenuViewTabsSwitchToPrevTab",
        "DisableMenuViewTabsAlwaysShowTabs",
        "DisableMenuViewTabsToggleTabs",
        "DisableMenuViewToolbarShow",
        "DisableMenuViewToolbarCustomize",
        "DisableMenuViewDrivebarShow",
        "DisableMenuViewDrivebarReset",
        "DisableMenuViewStatusbarShow",
        "DisableMenuViewStatusbarIndicators",
        "DisableMenuViewFontSystem, DisableMenuViewFontCustom",
        "DisableMenuViewTextColorSystem, DisableMenuViewTextColorCustom",
        "DisableMenuViewBkgColorSystem, DisableMenuViewBkgColorCustom",
        "DisableMenuViewFullScreen",
        "DisableMenuViewIconize",
        "DisableMenuViewRefreshAll",
        "DisableMenuViewOptions",
        "DisableMenuQuickEdit, DisableMenuQuickEditAlt",
        "DisableMenuQuickView, DisableMenuQuickViewAlt",
        "DisableMenuQuickFind, DisableMenuQuickFindAlt",
        "DisableMenuCompareFiles, DisableMenuCompareFilesAlt",
        "DisableMenuCompareFolders, DisableMenuCompareFoldersAlt",
        "DisableMenuSynchronizeFolders, DisableMenuSynchronizeFoldersAlt",
        "DisableMenuToolsFindFiles",
        "DisableMenuToolsNewFolder",
        "DisableMenuToolsFolderOptions",
        "DisableMenuToolsEnableZipFolders",
        "DisableMenuToolsCommandPromptWindow",
        "DisableMenuToolsRestartElevated, DisableMenuToolsRestartRestricted",
        "DisableMenuToolsMapNetworkDrive, DisableMenuToolsDisconnectNetworkDrive",
        "DisableMenuToolsImportSettings, DisableMenuToolsExportSettings",
        "DisableMenuPanelNext",
        "DisableMenuPanelSwitchToFolders",
        "DisableMenuPanelFolders",
        "DisableMenuPanelToolbar",
        "DisableMenuPanelStatusbar",
        "DisableMenuPanelCustomizeToolbar",
        "DisableMenuPanelSetFilter",
        "DisableMenuPanelRemoveFilter",
        "DisableMenuPanelMaximize",
        "DisableMenuPanelSplitVertically, DisableMenuPanelSplitHorizontally",
        "DisableMenuPanelSwapPanels",
        "DisableMenuPanelRefresh",
        "DisableMenuHelpF1",
        "DisableMenuHelpWelcome",
        "DisableMenuHelpTipOfTheDay",
        "DisableMenuHelpSystemInfo",
        "DisableMenuHelpUnhideMessages",
        "DisableMenuHelpCheckForUpdates",
        "DisableMenuHelpAbout",
        "DisableShellCopy, DisableShellCut, DisableShellPaste",
        "DisableShellUndo",
        "DisableShellDelete",
        "DisableShellProperties",
        "DisableShellCxtMenu",
        "LockPositionMainFrame",
        "LockPositionMainToolbar",
        "LockPositionMainSplitter",
        "LockPositionPanelFolderbar",
        "LockPositionPanelToolbar",
    };
    // Splitting each row on ", " and adding RootPath and AltRootPath must give 112 distinct names.
    // Each must be known in any case, and KnownNames must list exactly these, once each.
    QSet<QString> expected{QStringLiteral("RootPath"), QStringLiteral("AltRootPath")};
    for (const char* row : rows)
        for (const QString& n : QString::fromLatin1(row).split(QStringLiteral(", ")))
            expected.insert(n);
    ASSERT_EQ(expected.size(), 112);
    for (const QString& n : expected) {
        EXPECT_TRUE(Policies::IsKnown(n)) << n.toStdString();
        EXPECT_TRUE(Policies::IsKnown(n.toUpper())) << n.toStdString();
    }
    const QStringList& known = Policies::KnownNames();
    EXPECT_EQ(QSet<QString>(known.begin(), known.end()), expected);
    EXPECT_EQ(known.size(), expected.size());  // no duplicates
    // A name that only starts with a known name is not itself known.
    EXPECT_FALSE(Policies::IsKnown(QStringLiteral("DisableMenuCommandDeleteAll")));
    EXPECT_FALSE(Policies::IsKnown(QString()));
}

// root/            the restricted root
//   sub/
//   escape   -> other/
//   dangling -> other/new (does not exist)
// root2/           same name prefix as the root
// other/
// inlink   -> root/sub
// rootlink -> root
class PoliciesRoot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        // base is canonical, so paths compared against resolved links agree even when the
        // temporary folder itself lies behind a link.
        base = QFileInfo(m_tmp.path()).canonicalFilePath();
        QDir d(base);
        // Builds the tree that the comment above the class draws, and stops the test at once if
        // any part fails.
        for (const char* sub : {"root/sub", "root2", "other"}) ASSERT_TRUE(d.mkpath(P(sub)));
        ASSERT_TRUE(WriteFile(P("root/file.txt"), "x"));
        ASSERT_TRUE(QFile::link(P("other"), P("root/escape")));
        ASSERT_TRUE(QFile::link(P("other/new"), P("root/dangling")));
        ASSERT_TRUE(QFile::link(P("root/sub"), P("inlink")));
        ASSERT_TRUE(QFile::link(P("root"), P("rootlink")));
    }

    // Turns a path relative to base into an absolute one.
    QString P(const char* rel) const { return base + QLatin1Char('/') + QLatin1String(rel); }

    std::unique_ptr<Policies> WithRoots(const QByteArray& values) const {
        return Policies::FromText(PolicyText(values));
    }
    // The path is quoted, so a backslash or quote inside base survives the parse.
    QByteArray RootLine(const char* name, const QString& path) const {
        return QByteArray("\"") + name + "\"=" + Quoted(path) + '\n';
    }

    QString base;

private:
    QTemporaryDir m_tmp;
};

// A path counts as inside when it resolves to the root or below it. Links are followed, and a path
// that does not exist yet is judged by its deepest existing ancestor. "root2" shares the root's
// text prefix but must count as outside, and so must a relative path, an empty one, base, and "/".
TEST_F(PoliciesRoot, Containment) {
    struct Case {
        QString path;
        bool inside;
    } cases[] = {
        {P("root"), true},
        {P("root/"), true},
        {P("root/sub"), true},
        {P("root/./sub"), true},
        {P("root/file.txt"), true},
        {P("root/sub/not-yet/deeper"), true},  // judged by its existing ancestor
        {P("root/../root/sub"), true},
        {P("inlink"), true},  // a link outside leading inside
        {P("inlink/new"), true},
        {P("rootlink/sub"), true},
        {P("root2"), false},  // same prefix, other folder
        {P("root2/x"), false},
        {P("root/../other"), false},
        {P("root/../other/not-yet"), false},
        {P("root/escape"), false},  // a link inside leading outside
        {P("root/escape/new"), false},
        {P("root/dangling"), false},  // would create other/new
        {P("root/missing/../../other"), false},
        {P("root/missing/.."), false},
        {base, false},
        {QStringLiteral("/"), false},
        {QStringLiteral("root/sub"), false},  // relative
        {QString(), false},
    };
    // The root may be given through a link; it is resolved once.
    for (const QString& root : {P("root"), P("rootlink/"), P("other/../root")}) {
        // The same cases run for three spellings of the root, which must all resolve to the same
        // folder.
        const auto p = WithRoots(RootLine("RootPath", root));
        ASSERT_TRUE(p->IsRestrictedRootPath(0)) << root.toStdString();
        ASSERT_FALSE(p->IsInvalidRootPath(0)) << root.toStdString();
        // The root's id list is the one built from its resolved path.
        EXPECT_EQ(p->GetRestrictedRootPidl(0), PIDL::FromPath(P("root")));
        for (const Case& c : cases) {
            const std::string label = root.toStdString() + " : " + c.path.toStdString();
            // The label names both the root spelling and the path, since a table row alone would
            // not tell which loop pass failed.
            EXPECT_EQ(p->IsUnderRootPath(0, c.path), c.inside) << label;
            // An id list is built from a cleaned path, so ".." never reaches it.
            if (c.path.startsWith(QLatin1Char('/')) && !c.path.contains(QLatin1String(".."))) {
                EXPECT_EQ(p->IsUnderRoot(0, PIDL::FromPath(c.path)), c.inside) << label;
            }
        }
        // The empty id list and a list that is not a path both lie outside the root.
        EXPECT_FALSE(p->IsUnderRoot(0, PIDL()));  // the Desktop
        EXPECT_FALSE(p->IsUnderRoot(0, PIDL(QList<QByteArray>{"computer"})));
        // A list whose ids climb out of the root.
        EXPECT_FALSE(p->IsUnderRoot(
            0, PIDL(PIDL::FromPath(P("root")).Ids() + QList<QByteArray>{"..", "other"})));
        // Slot 1 is not in force: no restriction there.
        EXPECT_TRUE(p->IsUnderRootPath(1, P("other")));
        EXPECT_TRUE(p->IsUnderRoot(1, PIDL()));
        // An unrestricted slot has no root id list, so it reports an empty one.
        EXPECT_EQ(p->GetRestrictedRootPidl(1), PIDL());
    }
}

// An empty RootPath sets no restriction, so even a relative path counts as inside.
TEST_F(PoliciesRoot, NoRootMeansEverywhere) {
    const auto p = WithRoots("\"RootPath\"=\"\"\n");
    EXPECT_FALSE(p->IsRestrictedRootPath(0));
    EXPECT_FALSE(p->IsInvalidRootPath(0));
    EXPECT_TRUE(p->IsUnderRootPath(0, P("other")));
    EXPECT_TRUE(p->IsUnderRootPath(0, QStringLiteral("relative")));
    EXPECT_TRUE(p->IsUnderRoot(0, PIDL()));
    EXPECT_EQ(p->GetRestrictedRootPidl(0), PIDL());
}

// rightSlot is the slot that panel 1 uses: it is 1 whenever AltRootPath is given, even as an
// invalid path, and 0 otherwise. check is what StartupRootCheck returns: 0 when every root given
// is valid, 2034 when RootPath is invalid, including when both are, and 2039 when only AltRootPath
// is. A root that is missing, relative, a file, a dangling link or not a string counts as invalid.
TEST_F(PoliciesRoot, SlotsAndStartupCheck) {
    const QByteArray good = RootLine("RootPath", P("root"));
    const QByteArray altGood = RootLine("AltRootPath", P("other"));
    struct Case {
        const char* what;
        QByteArray values;
        int rightSlot;
        int check;
    } cases[] = {
        {"no roots", "", 0, 0},
        {"root only", good, 0, 0},
        {"both", good + altGood, 1, 0},
        {"alternative only", altGood, 1, 0},
        {"empty alternative", good + "\"AltRootPath\"=\"\"\n", 0, 0},
        {"missing root", RootLine("RootPath", P("gone")), 0, 2034},
        {"relative root", "\"RootPath\"=\"root\"\n", 0, 2034},
        {"root is a file", RootLine("RootPath", P("root/file.txt")), 0, 2034},
        {"dangling root", RootLine("RootPath", P("root/dangling")), 0, 2034},
        {"root of the wrong type", "\"RootPath\"=dword:00000001\n", 0, 2034},
        {"invalid alternative", good + RootLine("AltRootPath", P("gone")), 1, 2039},
        {"invalid alternative alone", RootLine("AltRootPath", P("gone")), 1, 2039},
        {"both invalid", RootLine("RootPath", P("gone")) + RootLine("AltRootPath", P("gone")), 1,
         2034},
    };
    for (const Case& c : cases) {
        const auto p = WithRoots(c.values);
        EXPECT_EQ(p->RootSlotForPanel(0), 0) << c.what;
        EXPECT_EQ(p->RootSlotForPanel(1), c.rightSlot) << c.what;
        EXPECT_EQ(p->StartupRootCheck(), c.check) << c.what;
        // Nothing lies inside an invalid root.
        for (int slot : {0, 1}) {
            // An invalid root confines its panel to nothing, so not even a folder inside the
            // intended root passes.
            if (p->IsInvalidRootPath(slot)) {
                EXPECT_FALSE(p->IsUnderRootPath(slot, P("root/sub"))) << c.what << slot;
            }
        }
    }

    // Each panel is held to its own root.
    const auto both = WithRoots(good + altGood);
    // With both roots set, panel 1 is confined to "other" and panel 0 to "root", each excluding
    // the other's folder.
    const int right = both->RootSlotForPanel(1);
    EXPECT_TRUE(both->IsUnderRootPath(right, P("other")));
    EXPECT_FALSE(both->IsUnderRootPath(right, P("root/sub")));
    EXPECT_FALSE(both->IsUnderRootPath(both->RootSlotForPanel(0), P("other")));
    // Without its own root the right panel shares the left one's.
    const auto one = WithRoots(good);
    EXPECT_FALSE(one->IsUnderRootPath(one->RootSlotForPanel(1), P("other")));
}

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // Records whether the variable was set at all, so the destructor can unset it rather than
    // leave it set but empty.
    explicit EnvGuard(const char* name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)) {
        m_old = qgetenv(name);
    }
    ~EnvGuard() {
        // Puts back the saved value, or removes the variable if it was not set before.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copies are forbidden, since each copy's destructor would restore the variable again.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST_F(PoliciesRoot, EnvironmentChangesNothing) {
    const QString file = P("policies.reg");
    // The file mixes a flag, a string and a RootPath with an AltRootPath of "$HOME", stored as
    // hex(2).
    ASSERT_TRUE(WriteFile(file, PolicyText("\"DisableMenuCommandDelete\"=dword:00000001\n"
                                           "\"PreloadSettings\"=\"/srv/admin.opt\"\n") +
                                    RootLine("RootPath", P("root")) +
                                    ExpandSzLine("AltRootPath", QStringLiteral("$HOME"))));

    // Reads the file afresh and records every known name's flag and string, the startup check,
    // containment in both slots, the serialized root id list and MachineFile, so that any effect
    // of the environment shows up as a changed entry.
    const auto snapshot = [&] {
        const Policies p(file);
        QStringList s;
        for (const QString& n : Policies::KnownNames())
            s << n + QLatin1Char('=') + (p.IsOn(n) ? QLatin1Char('1') : QLatin1Char('0')) +
                     p.GetStr(n).value_or(QStringLiteral("-"));
        s << QString::number(p.StartupRootCheck())
          << QString::number(p.IsUnderRootPath(0, P("other")))
          << QString::number(p.IsUnderRootPath(1, P("other")))
          << QString::fromLatin1(p.GetRestrictedRootPidl(0).Serialize().toHex())
          << Policies::MachineFile();
        return s;
    };
    const QStringList before = snapshot();
    // "$HOME" is taken literally: not an absolute path, so the start stops.
    ASSERT_TRUE(before.contains(QStringLiteral("2039")));

    // A user policy file where a user-controlled search path would find it.
    const QString userDir = P("xdg/Quorvane/Veltrane");
    // This file sits where a search through XDG_CONFIG_DIRS or XDG_CONFIG_HOME pointed at the
    // "xdg" folder would find it, and it turns the flag off.
    ASSERT_TRUE(QDir().mkpath(userDir));
    ASSERT_TRUE(WriteFile(userDir + QStringLiteral("/policies.reg"),
                          PolicyText("\"DisableMenuCommandDelete\"=dword:00000000\n")));

    // Each guard is made before its variable is set, so it saves the old value. The vector
    // destroys all of them when the test ends, putting the environment back.
    std::vector<std::unique_ptr<EnvGuard>> guards;
    const std::pair<const char*, QByteArray> vars[] = {
        {"VLTRN_POLICIES", "off"},
        {"VLTRN_NO_POLICIES", "1"},
        {"VELTRANE_POLICIES", "0"},
        {"VLTRN_POLICY_FILE", QFile::encodeName(userDir + QStringLiteral("/policies.reg"))},
        {"XDG_CONFIG_DIRS", QFile::encodeName(P("xdg"))},
        {"XDG_CONFIG_HOME", QFile::encodeName(P("xdg"))},
        {"HOME", QFile::encodeName(P("other"))},
    };
    for (const auto& [name, value] : vars) {
        guards.push_back(std::make_unique<EnvGuard>(name));
        qputenv(name, value);
    }
    // Variables that could switch policies off, name another policy file, redirect the
    // configuration search or move HOME must leave the snapshot unchanged.
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
