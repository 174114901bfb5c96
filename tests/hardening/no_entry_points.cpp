// A shared library that loads but is no vessel module: it exports a function,
// none of ovcInit, ovcExit, ModuleDate and GetModuleVersion.
extern "C" __attribute__((visibility("default"))) int probe_answer() { return 42; }
