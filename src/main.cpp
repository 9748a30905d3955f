#include "commands/execute.h"

int main(int argc, char** argv) { return vt::commands::Execute(argc, argv); }
