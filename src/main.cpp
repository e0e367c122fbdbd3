#include "platform/pc/Lirra.h"

int main(int argc, char** argv) { return Lirra::main(argc, argv); }
