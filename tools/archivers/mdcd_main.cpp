// MDCD: unpacks an archive with our own decoders.
#include "tools/archivers/unpacker_main.h"

int main(int argc, char** argv) { return tools::UnpackerMain("MDCD", argc, argv); }
