// A program that only loads Qt Core: the floor under any start of fidrelo.
#include <QString>

int main(int argc, char**) { return QString::number(argc).isEmpty() ? 1 : 0; }
