// The result list of the searches, offscreen:
//   vltrn-bench markup N [PNG]
// Inserts N result items, paints the first page, jumps to the end, pages up through
// 50 pages, narrows the list (every item wraps anew) and paints; prints the time of each
// step in ms. With PNG, also saves a picture of the list's first items.
#include "tools/CHTMLListCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextStream>

#include <cstdlib>

int BenchMarkup(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc >= 3 ? std::atoi(argv[2]) : 100000;
    QTextStream out(stdout);

    CHTMLListCtrl list(12);
    list.SetStyle(CHTMLListCtrl::kStyleSeparators);
    list.resize(640, 480);
    list.show();
    QApplication::processEvents();

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        if (i % 7 == 3)
            list.InsertItem(QStringLiteral("<a>src/module%1/file%2.cpp</a><br><red>Cannot search in "
                                           "this file because it is too large.</red>")
                                .arg(i / 100)
                                .arg(i));
        else
            list.InsertItem(QStringLiteral("<a>src/module%1/file%2.cpp</a><br><t>    if (value &lt; "
                                           "limit) </t><a1>return</a1><t> compute(value, %2);</t>")
                                .arg(i / 100)
                                .arg(i));
    }
    const qint64 insert = t.restart();
    list.viewport()->repaint();
    const qint64 first = t.restart();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&list, &end);
    list.viewport()->repaint();
    const qint64 toEnd = t.restart();
    for (int i = 0; i < 50; ++i) {
        QKeyEvent up(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
        QApplication::sendEvent(&list, &up);
        list.viewport()->repaint();
    }
    const qint64 pages = t.restart();
    list.resize(320, 480);
    list.viewport()->repaint();
    const qint64 rewrap = t.restart();

    out << "items: " << n << "\n"
        << "insert: " << insert << " ms\n"
        << "first page painted: " << first << " ms\n"
        << "End and paint: " << toEnd << " ms\n"
        << "50 x (Page Up and paint): " << pages << " ms\n"
        << "narrower and painted again: " << rewrap << " ms\n";

    if (argc >= 4) {
        list.resize(520, 300);
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
        QApplication::sendEvent(&list, &home);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(&list, &down);
        list.setFocus();
        QApplication::processEvents();
        list.grab().save(QString::fromLocal8Bit(argv[3]));
    }
    return 0;
}
