// The least a program built on Qt Core can cost at its start: the libraries loaded and an
// application object made, nothing done. bench/compare-start.sh runs it beside
// vltrn-bench to show how much of that program's start is ours.
#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return 0;
}
