/*
 * Tests for CHyperLink, each built with an opener callback in place of a real launch, so the tests
 * can see which URLs reach it and make it succeed or fail. A table of URLs checks that only http
 * and https addresses with a valid host are passed on, and that Open and Visited agree with that
 * result. Other tests cover the tooltip, the text, the colours before and after a visit, and how
 * the link keeps its right edge or centre when its text changes width.
 */
#include "tools/CHyperLink.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

struct UrlCase {
    const char* url;
    bool opened;
};

class HyperLinkUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(HyperLinkUrls, OnlyWebAddressesAreOpened) {
    const UrlCase& c = GetParam();
    std::vector<QUrl> asked;
    // The second argument is the opener the link calls; recording its URLs proves a refused URL
    // never reaches it.
    CHyperLink link(nullptr, [&asked](const QUrl& url) {
        asked.push_back(url);
        return true;
    });
    link.SetURL(QString::fromUtf8(c.url));
    EXPECT_EQ(link.Open(), c.opened) << c.url;
    EXPECT_EQ(link.Visited(), c.opened) << c.url;
    EXPECT_EQ(asked.size(), c.opened ? 1u : 0u) << c.url;
}

INSTANTIATE_TEST_SUITE_P(Table, HyperLinkUrls, ::testing::ValuesIn(std::vector<UrlCase>{
    {"https://veltrane.example/suggestions?topic=veltrane-editor-suggestions", true},
    {"http://veltrane.example/", true},
    {"HTTPS://veltrane.example/", true},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"ftp://veltrane.example/", false},
    {"/usr/bin/xterm", false},
    {"http://", false},
    {"", false},
    {"https://bad host/", false},
}));

TEST(HyperLink, ColoursToolTipAndSize) {
    bool succeed = false;
    // The opener returns whatever succeed holds, so one link can fail first and succeed later.
    CHyperLink link(nullptr, [&succeed](const QUrl&) { return succeed; });
    link.SetURL(QStringLiteral("https://veltrane.example/"));
    EXPECT_EQ(link.toolTip(), QStringLiteral("https://veltrane.example/"));
    EXPECT_EQ(link.text(), link.URL());
    EXPECT_EQ(link.TextColour(), QColor(0, 0, 0xEE));

    // A failed open leaves the link unvisited.
    EXPECT_FALSE(link.Open());
    EXPECT_FALSE(link.Visited());
    succeed = true;
    // Sized to its hint and exposed, so a synthetic click at the centre lands on the text.
    link.resize(link.sizeHint());
    link.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&link));
    QTest::mouseClick(&link, Qt::LeftButton, {}, link.rect().center());
    EXPECT_TRUE(link.Visited());
    EXPECT_EQ(link.TextColour(), QColor(0x55, 0x1A, 0x8B));
}

TEST(HyperLink, KeepsItsRightEdgeWhenRightAligned) {
    QWidget dialog;
    auto* link = new CHyperLink(&dialog, [](const QUrl&) { return true; });
    link->SetAlignment(Qt::AlignRight);
    link->setGeometry(100, 10, 200, 20);
    link->setText(QStringLiteral("Suggestions..."));
    // 100 + 200 - 1 = 299: after setText shrinks the width to the hint, the right edge stays where
    // the geometry put it.
    EXPECT_EQ(link->geometry().right(), 299);
    EXPECT_EQ(link->width(), link->sizeHint().width());
    link->SetAlignment(Qt::AlignHCenter);
    const int centre = link->geometry().center().x();
    link->setText(QStringLiteral("A much longer text than before"));
    // With centred alignment the centre may shift by one pixel from integer rounding of the new
    // width.
    EXPECT_NEAR(link->geometry().center().x(), centre, 1);
}

}  // namespace
