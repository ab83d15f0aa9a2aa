#include "engine/vorn.h"

int main(int argc, char** argv) { return vorn_main(argc, argv); }
