#include "app.hpp"

int main(int argc, char** argv) { return velto::main(argc, argv); }
